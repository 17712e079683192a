#pragma once
// Every message box, question and input box of the system goes through here, so tests can
// assert the exact texts and answer the questions.
#include <optional>
#include <string>

namespace bm {

enum class DlgIcon { None, Information, Warning, Error, Question };
enum class DlgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class DlgResult { Ok, Cancel, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // caption empty = the program's own title (a "plain message").
    virtual DlgResult message(const std::string& caption, const std::string& text, DlgIcon icon,
                              DlgButtons buttons) = 0;
    // nullopt when the user cancels.
    virtual std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                             const std::string& initial) = 0;
};

// Messages as lines on stderr ("caption: text", or the bare text), questions get their safe
// answer (No / Cancel), input boxes are cancelled: what a program without a screen needs.
class StderrDialogs final : public Dialogs {
public:
    enum class Lines { CaptionAndText, TextOnly };
    explicit StderrDialogs(Lines lines = Lines::CaptionAndText) : lines_(lines) {}
    DlgResult message(const std::string& caption, const std::string& text, DlgIcon icon,
                      DlgButtons buttons) override;
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override;

private:
    Lines lines_;
};

// The process-wide implementation. Without one installed, messages go to stderr and questions
// get their safe answer (No / Cancel), which is what a program without a screen needs.
Dialogs& dialogs();
// Installs d (not owned); nullptr restores the stderr default. Returns the previous one.
Dialogs* setDialogs(Dialogs* d);

// Installs `d` for its lifetime and puts back what was there before, however the scope is left.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& d) : previous_(setDialogs(&d)) {}
    ~ScopedDialogs() { setDialogs(previous_); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* previous_;
};

// Shorthands for the usual forms.
void ShowMessage(const std::string& text);  // plain message, no icon
void showError(const std::string& caption, const std::string& text);
void showInfo(const std::string& caption, const std::string& text);
bool askYesNo(const std::string& caption, const std::string& text);

}  // namespace bm
