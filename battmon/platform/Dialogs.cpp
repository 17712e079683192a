/*
 * Sends messages and questions through one replaceable object, which prints to stderr until
 * another is installed. The shorthands look that object up on each call, so a replacement takes
 * effect at once. The pointer to it owns nothing, so an installed object must stay alive until it
 * is replaced.
 */
#include "platform/Dialogs.h"

#include <cstdio>

namespace bm {

DlgResult StderrDialogs::message(const std::string& caption, const std::string& text, DlgIcon, DlgButtons buttons)
{
    if (caption.empty() || lines_ == Lines::TextOnly)
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    switch (buttons) {
    case DlgButtons::Ok: return DlgResult::Ok;
    case DlgButtons::OkCancel: return DlgResult::Cancel;
    case DlgButtons::YesNo: return DlgResult::No;
    case DlgButtons::YesNoCancel: return DlgResult::Cancel;
    }
    return DlgResult::Ok;
}

std::optional<std::string> StderrDialogs::input(const std::string&, const std::string&, const std::string&)
{
    return std::nullopt;
}

namespace {

StderrDialogs fallback;
Dialogs* current = &fallback;

}  // namespace

Dialogs& dialogs() { return *current; }

Dialogs* setDialogs(Dialogs* d)
{
    // The built-in default is reported as nullptr, which restores it when passed back in;
    // ScopedDialogs relies on this.
    Dialogs* old = current == &fallback ? nullptr : current;
    current = d ? d : &fallback;
    return old;
}

void ShowMessage(const std::string& text) { dialogs().message("", text, DlgIcon::None, DlgButtons::Ok); }

void showError(const std::string& caption, const std::string& text)
{
    dialogs().message(caption, text, DlgIcon::Error, DlgButtons::Ok);
}

void showInfo(const std::string& caption, const std::string& text)
{
    dialogs().message(caption, text, DlgIcon::Information, DlgButtons::Ok);
}

bool askYesNo(const std::string& caption, const std::string& text)
{
    // Only Yes counts; the stderr default answers No, so this is false without a screen.
    return dialogs().message(caption, text, DlgIcon::Question, DlgButtons::YesNo) == DlgResult::Yes;
}

}  // namespace bm
