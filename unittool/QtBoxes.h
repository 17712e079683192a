#pragma once
#include "Boxes.h"

namespace ut {

// The boxes on QMessageBox, parented to the active window.
class QtBoxes final : public Boxes {
public:
    BoxResult message(const std::string& caption, const std::string& text, BoxIcon icon,
                      BoxButtons buttons) override;
};

}  // namespace ut
