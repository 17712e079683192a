/*
 * Pins down what a station list text may hold: numbers and rising ranges split by commas, with
 * spaces around an item ignored. A text that breaks these rules gives no list, and the problem
 * string then names the bad item.
 */
#include <gtest/gtest.h>

#include "supervision/StationList.h"

using bm::StationList;

namespace {

TEST(StationList, NumbersAndRanges)
{
    std::string problem;
    auto list = StationList::parse(" 1-50, 77 ,0", problem);
    ASSERT_TRUE(list) << problem;
    for (int id : {0, 1, 25, 50, 77}) EXPECT_TRUE(list->contains(id)) << id;
    for (int id : {-1, 51, 76, 78}) EXPECT_FALSE(list->contains(id)) << id;
    // The largest 32-bit int still counts as a range end and as a member; one more, 2147483648, is
    // refused in the next test.
    auto wide = StationList::parse("1-2147483647", problem);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->contains(2147483647));
}

TEST(StationList, MalformedListsAreRefusedNamingTheItem)
{
    struct Case {
        const char* text;
        const char* named;
    } cases[] = {
        {"", "empty"},        {"1,,2", "empty item"}, {"1,", "empty item"},     {"x", "\"x\""},
        {"5-1", "\"5-1\""},   {"1-", "\"1-\""},       {"-3", "\"-3\""},         {"1-2-3", "\"1-2-3\""},
        {"2147483648", "\"2147483648\""},             {"1;2", "\"1;2\""},       {"+4", "\"+4\""},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(StationList::parse(c.text, problem)) << c.text;
        EXPECT_NE(problem.find(c.named), std::string::npos) << c.text << ": " << problem;
    }
}

}  // namespace
