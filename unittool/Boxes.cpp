/*
 * Routes the box helpers through one replaceable pointer that starts at a static stderr fallback.
 * The helpers look it up on each call, so a swap takes effect at once; an installed object must
 * outlive its use.
 */
#include "Boxes.h"

#include <cstdio>

namespace ut {
namespace {

class StderrBoxes final : public Boxes {
public:
    BoxResult message(const std::string& caption, const std::string& text, BoxIcon, BoxButtons buttons) override
    {
        if (caption.empty())
            std::fprintf(stderr, "%s\n", text.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        // Nobody can answer on stderr, so askYesNo returns false.
        return buttons == BoxButtons::YesNo ? BoxResult::No : BoxResult::Ok;
    }
};

StderrBoxes fallback;
Boxes* current = &fallback;

}  // namespace

Boxes& boxes() { return *current; }

Boxes* setBoxes(Boxes* b)
{
    // The fallback is reported as nullptr, so handing the result back to setBoxes restores the
    // earlier state.
    Boxes* old = current == &fallback ? nullptr : current;
    current = b ? b : &fallback;
    return old;
}

void ShowMessage(const std::string& text) { boxes().message("", text, BoxIcon::None, BoxButtons::Ok); }

void showError(const std::string& caption, const std::string& text)
{
    boxes().message(caption, text, BoxIcon::Error, BoxButtons::Ok);
}

void showInfo(const std::string& caption, const std::string& text)
{
    boxes().message(caption, text, BoxIcon::Information, BoxButtons::Ok);
}

bool askYesNo(const std::string& caption, const std::string& text)
{
    return boxes().message(caption, text, BoxIcon::Question, BoxButtons::YesNo) == BoxResult::Yes;
}

}  // namespace ut
