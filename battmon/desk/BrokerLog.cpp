/*
 * Keeps log output readable and bounded. One part turns arbitrary bytes into a single line of
 * limited length, with control characters and broken UTF-8 written as escapes. The other limits
 * how many lines pass: time earns credit, each passed line spends some, and lines without credit
 * are counted and reported later in a summary.
 */
#include "desk/BrokerLog.h"

#include <algorithm>

namespace bm {

namespace {

// Length of the UTF-8 sequence that starts with `lead`, 1 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead)
{
    // C0, C1 and F5 upwards start no valid UTF-8 sequence, nor does a continuation byte (80 to
    // BF); all of them give 1.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

void hexOf(std::string& out, const char* lead, unsigned value, int digits)
{
    static const char* hex = "0123456789ABCDEF";
    out += lead;
    for (int d = digits - 1; d >= 0; --d) out += hex[(value >> (4 * d)) & 15];
}

}  // namespace

std::string logSafe(std::string_view text, std::size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 3);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string piece;
        std::size_t len = sequenceLength(c);
        // A sequence cut off by the end of the text, or with a wrong continuation byte, is taken
        // one byte at a time: E2 41 becomes \xE2 and then A. This check also keeps the loop below
        // inside the text.
        if (i + len > text.size()) len = 1;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
        if (len == 1) {
            if (c < 0x20 || c >= 0x7F)
                hexOf(piece, "\\x", c, 2);  // a control character, or a byte of no character
            else
                piece = static_cast<char>(c);
        } else {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            const bool c1Control = len == 2 && c == 0xC2 && c1 < 0xA0;
            const bool separator = len == 3 && c == 0xE2 && c1 == 0x80 &&
                                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                                    static_cast<unsigned char>(text[i + 2]) == 0xA9);
            if (c1Control)
                hexOf(piece, "\\u", 0x80u + (c1 & 0x1F), 4);
            else if (separator)
                hexOf(piece, "\\u", 0x2000u + static_cast<unsigned char>(text[i + 2]) - 0x80u, 4);
            else
                piece.assign(text.substr(i, len));
        }
        // A piece goes in whole or not at all, so no character or escape is cut. With a limit of
        // 5, "abcd" and a newline give "abcd...": the dots come on top of the limit.
        if (out.size() + piece.size() > maxBytes) {
            out += "...";
            return out;
        }
        out += piece;
        i += len;
    }
    return out;
}

// Credit is kept as time and starts full. With a burst of 3 and 10 s per line it is 30 s: three
// lines pass at once, then one for every 10 s.
LineBudget::LineBudget(std::string prefix, int burst, Millis perLine)
    : prefix_(std::move(prefix)), burst_(std::max(1, burst)), perLine_(std::max(Millis(1), perLine)),
      credit_(perLine_ * burst_)
{
}

void LineBudget::refill(Millis now)
{
    if (!started_) {
        started_ = true;
        last_ = now;
        return;
    }
    // A `now` earlier than the last one earns nothing and does not move `last_` back, so the same
    // span is never credited twice.
    if (now > last_) credit_ = std::min(perLine_ * burst_, credit_ + (now - last_));
    last_ = std::max(last_, now);
}

bool LineBudget::take()
{
    if (credit_ < perLine_) return false;
    credit_ -= perLine_;
    return true;
}

std::string LineBudget::summaryLine()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(perLine_).count();
    std::string line = prefix_ + std::to_string(suppressed_) + " lines suppressed (at most " + std::to_string(burst_) +
                       " at once, then one each " + std::to_string(seconds) + " s)";
    // Starts the count anew, so the returned line must be written or the number is lost.
    suppressed_ = 0;
    return line;
}

std::vector<std::string> LineBudget::offer(std::string line, Millis now)
{
    refill(now);
    std::vector<std::string> out;
    if (!take()) {
        ++suppressed_;
        ++suppressedTotal_;
        return out;
    }
    // The count rides on the line that ends the quiet: no token of its own.
    if (suppressed_ > 0) out.push_back(summaryLine());
    out.push_back(std::move(line));
    return out;
}

// Reports suppressed lines when no new line comes to carry the count; unlike in `offer`, this
// spends credit.
std::optional<std::string> LineBudget::summary(Millis now)
{
    refill(now);
    if (suppressed_ == 0 || !take()) return std::nullopt;
    return summaryLine();
}

// Gives the count regardless of credit and time.
std::optional<std::string> LineBudget::flush()
{
    if (suppressed_ == 0) return std::nullopt;
    return summaryLine();
}

std::optional<Millis> LineBudget::nextDeadline() const
{
    if (suppressed_ == 0) return std::nullopt;
    // With 4 s of credit and 10 s per line, this is 6 s after `last_`; before that `summary`
    // returns nothing.
    return last_ + std::max(Millis(0), perLine_ - credit_);
}

}  // namespace bm
