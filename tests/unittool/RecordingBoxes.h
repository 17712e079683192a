#pragma once
// Records every box of unittool and answers its questions from a script, for as long as it lives.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "unittool/Boxes.h"

namespace uttest {

struct Box {
    std::string caption;
    std::string text;
    ut::BoxIcon icon;
    ut::BoxButtons buttons;
};

class RecordingBoxes final : public ut::Boxes {
public:
    RecordingBoxes() : previous_(ut::setBoxes(this)) {}
    ~RecordingBoxes() override { ut::setBoxes(previous_); }
    RecordingBoxes(const RecordingBoxes&) = delete;
    RecordingBoxes& operator=(const RecordingBoxes&) = delete;

    ut::BoxResult message(const std::string& caption, const std::string& text, ut::BoxIcon icon,
                          ut::BoxButtons buttons) override
    {
        shown.push_back({caption, text, icon, buttons});
        ut::BoxResult r = ut::BoxResult::Ok;
        if (buttons == ut::BoxButtons::YesNo) {
            r = answers.empty() ? ut::BoxResult::Yes : answers.front();
            if (!answers.empty()) answers.pop_front();
        }
        if (closed) closed();
        return r;
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto& b : shown) t.push_back(b.text);
        return t;
    }

    std::vector<Box> shown;
    std::deque<ut::BoxResult> answers;  // for Yes/No questions; Yes when empty
    std::function<void()> closed;       // what the window system does when a box goes

private:
    ut::Boxes* previous_;
};

}  // namespace uttest
