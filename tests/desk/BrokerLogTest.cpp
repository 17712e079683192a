// The texts the broker delivers as they reach the log, and the budget of lines they may cost.
#include <gtest/gtest.h>

#include "desk/BrokerLog.h"

using namespace bm;
using namespace std::chrono_literals;

TEST(LogSafe, ControlCharactersEscaped_CutAtACharacterBoundary)
{
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const Case cases[] = {
        {"一号站-1#电池组", 100, "一号站-1#电池组"},
        {"a\r\n2099-01-01 forged", 100, "a\\x0D\\x0A2099-01-01 forged"},
        {"\t\x1b[31m\x7f", 100, "\\x09\\x1B[31m\\x7F"},
        {"x\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9", 100, "x\\u0085y\\u2028z\\u2029"},  // NEL, line and paragraph separators
        {"\xFF\xC3(", 100, "\\xFF\\xC3("},                                      // bytes of no character
        {"一号站", 7, "一号..."},                                                 // never half a character
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {"ab\ncd", 4, "ab..."},  // an escape is not cut either
        {"", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(logSafe(c.in, c.max), c.out) << c.in;
}

TEST(LineBudget, ABurstThenOneEachPeriod_TheCountRidesOnTheNextLine)
{
    LineBudget b("Desk: ", 3, 10s);
    Millis now{1000s};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.offer("line " + std::to_string(i), now).size(), 1u);
    EXPECT_FALSE(b.nextDeadline());
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(b.offer("flood", now).empty());
    EXPECT_EQ(b.nextDeadline(), now + 10s);
    EXPECT_FALSE(b.summary(now + 9s));
    now += 10s;
    EXPECT_EQ(b.offer("next", now),
              (std::vector<std::string>{"Desk: 50 lines suppressed (at most 3 at once, then one each 10 s)", "next"}));
    EXPECT_EQ(b.suppressedTotal(), 50u);
    EXPECT_FALSE(b.nextDeadline());
}

TEST(LineBudget, AFloodThenSilence_TheCountAloneWhenALineMayBeWritten)
{
    LineBudget b("Desk: ", 2, 5s);
    Millis now{0};
    for (int i = 0; i < 10; ++i) b.offer("x", now);
    ASSERT_TRUE(b.nextDeadline());
    EXPECT_EQ(*b.nextDeadline(), 5s);
    EXPECT_EQ(b.summary(5s), "Desk: 8 lines suppressed (at most 2 at once, then one each 5 s)");
    EXPECT_FALSE(b.summary(5s));
    EXPECT_FALSE(b.nextDeadline());
    // A long quiet refills the burst, no more.
    EXPECT_EQ(b.offer("a", 1000s).size(), 1u);
    EXPECT_EQ(b.offer("b", 1000s).size(), 1u);
    EXPECT_TRUE(b.offer("c", 1000s).empty());
    EXPECT_EQ(b.flush(), "Desk: 1 lines suppressed (at most 2 at once, then one each 5 s)");
}
