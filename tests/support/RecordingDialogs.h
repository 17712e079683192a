#pragma once
// A Dialogs that records every box and answers questions from a script. Installed for the
// lifetime of the object; a test asserts on `shown`, and with `strict` any box fails the test
// unless the test said it expected one.
#include <deque>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace bmtest {

struct ShownBox {
    std::string caption;
    std::string text;
    bm::DlgIcon icon;
    bm::DlgButtons buttons;
};

class RecordingDialogs final : public bm::Dialogs {
public:
    RecordingDialogs();
    ~RecordingDialogs() override;

    bm::DlgResult message(const std::string& caption, const std::string& text, bm::DlgIcon icon,
                          bm::DlgButtons buttons) override;
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override;

    std::vector<ShownBox> shown;
    std::vector<std::string> prompts;
    // Answers for questions (boxes with more than an OK button), in order; when empty a
    // question gets Ok / Yes.
    std::deque<bm::DlgResult> answers;
    // Answers for input boxes, in order; when empty an input box is cancelled.
    std::deque<std::optional<std::string>> inputs;

    std::vector<std::string> texts() const;

private:
    bm::Dialogs* previous_;
};

}  // namespace bmtest
