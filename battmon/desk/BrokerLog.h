#pragma once
// What the broker delivers reaches the global log only through here: its texts made fit for one
// line, and a budget of lines, since anyone who may publish can make the desk write.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

using Millis = std::chrono::milliseconds;

// `text` for a log line: control characters (also DEL, C1 and the Unicode line and paragraph
// separators) as \xHH or \uHHHH, so no payload can begin a line of its own; at most `maxBytes`
// bytes and then "..." where it was cut, never inside a character.
std::string logSafe(std::string_view text, std::size_t maxBytes);

// A token bucket of log lines: `burst` at once, then one each `perLine`. What it refuses is
// counted and told in one line ("<prefix><n> lines suppressed ...") as soon as a line may be
// written again. No clock of its own: every call says when it is.
class LineBudget {
public:
    LineBudget(std::string prefix, int burst, Millis perLine);

    // The lines to write for `line` now: the count of those suppressed before it (when any), then
    // the line; nothing when the budget is spent (the line is counted instead).
    std::vector<std::string> offer(std::string line, Millis now);
    // The count of suppressed lines once a line may be written again; nothing before that.
    std::optional<std::string> summary(Millis now);
    // When Summary will have something to say.
    std::optional<Millis> nextDeadline() const;
    // The count of suppressed lines now, budget or not (at the end).
    std::optional<std::string> flush();

    std::uint64_t suppressedTotal() const { return suppressedTotal_; }

private:
    void refill(Millis now);
    bool take();
    std::string summaryLine();

    std::string prefix_;
    int burst_;
    Millis perLine_;
    Millis credit_;  // time's worth of lines: perLine_ per line, at most burst_ lines
    Millis last_{0};
    bool started_ = false;
    std::uint64_t suppressed_ = 0;
    std::uint64_t suppressedTotal_ = 0;
};

}  // namespace bm
