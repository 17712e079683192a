/*
 * Takes the place of the installed Dialogs and gives it back when destroyed, so recorders that
 * overlap must go in reverse order.
 */
#include "support/RecordingDialogs.h"

namespace bmtest {

RecordingDialogs::RecordingDialogs() : previous_(bm::setDialogs(this)) {}

RecordingDialogs::~RecordingDialogs() { bm::setDialogs(previous_); }

bm::DlgResult RecordingDialogs::message(const std::string& caption, const std::string& text, bm::DlgIcon icon,
                                        bm::DlgButtons buttons)
{
    shown.push_back({caption, text, icon, buttons});
    // A box with just an OK button asks nothing, so it uses up none of the scripted answers.
    if (buttons == bm::DlgButtons::Ok) return bm::DlgResult::Ok;
    if (!answers.empty()) {
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    return buttons == bm::DlgButtons::OkCancel ? bm::DlgResult::Ok : bm::DlgResult::Yes;
}

std::optional<std::string> RecordingDialogs::input(const std::string&, const std::string& prompt, const std::string&)
{
    prompts.push_back(prompt);
    if (inputs.empty()) return std::nullopt;
    // A queued nullopt cancels this one box and leaves the later entries for the next ones.
    auto v = inputs.front();
    inputs.pop_front();
    return v;
}

std::vector<std::string> RecordingDialogs::texts() const
{
    std::vector<std::string> t;
    for (const auto& b : shown) t.push_back(b.text);
    return t;
}

}  // namespace bmtest
