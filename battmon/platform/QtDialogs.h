#pragma once
#include "platform/Dialogs.h"

class QWidget;

namespace bm {

// Message boxes and input boxes on QMessageBox / QInputDialog, parented to the active window.
class QtDialogs final : public Dialogs {
public:
    DlgResult message(const std::string& caption, const std::string& text, DlgIcon icon,
                      DlgButtons buttons) override;
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override;
};

}  // namespace bm
