/*
 * Feeds scenario text to parseScenario and compares the resulting station settings and group
 * configurations with what the text asks for. Sections apply in the order of the text, so a later
 * group section refines groups that an earlier range created, and sizes left out are filled in
 * from the type. Bad text has to raise a ScenarioError whose message names the problem, with the
 * line for syntax and value errors and the group for sizes that do not fit together. The last test
 * carries a parsed file on into a Station.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Scenario.h"
#include "Station.h"

using namespace bsim;

TEST(Scenario, ReadsEveryKey)
{
    // The range 1-2.1-2 creates 1.1, 1.2, 2.1 and 2.2. The section for 2.2 then changes the fourth
    // of these and adds no fifth, so the expected count is 4.
    const Scenario s = parseScenario(R"(
# a station with two endpoints
[station]
udp = 127.0.0.2:4002, 127.0.0.3:4001
udp = 127.0.0.4:0
serial = yes
clock = 2024-12-15 10:45:07
time-scale = 10
grow = no

[group 1-2.1-2]   ; four groups
type = 10
cells = 100

[group 2.2]
cells = 30
temps = 0
tiebars = 12
rcaps = 7
volts = 12
outliers = no
alarm = 60:0x0001, 0:0, 20:17
fault = badcrc:4@5-, delay:120, short, wrongport, duplicate, silent@30-90.5
captest = 2, 30, 0xF3
)");
    // Repeated udp keys add up and one key may list several endpoints: two from the first line and
    // one from the second.
    ASSERT_EQ(s.udp.size(), 3u);
    EXPECT_EQ(s.udp[1].host, "127.0.0.3");
    EXPECT_EQ(s.udp[1].port, 4001);
    EXPECT_EQ(s.udp[2].port, 0);
    EXPECT_TRUE(s.serial);
    // The clock is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(s.clock);
    EXPECT_EQ(clockText(*s.clock), "2024-12-15 10:45:07");
    EXPECT_EQ(s.timeScale, 10.0);
    EXPECT_FALSE(s.grow);
    ASSERT_EQ(s.groups.size(), 4u);
    EXPECT_EQ(s.groups[0].name(), "1.1");
    EXPECT_EQ(s.groups[3].name(), "2.2");
    EXPECT_EQ(s.groups[0].cells, 100);
    EXPECT_EQ(s.groups[0].temps, 6);     // default
    EXPECT_EQ(s.groups[0].tiebars, 99);  // cells - 1
    const GroupConfig& g = s.groups[3];
    // Type 10 comes from the range section; the later section for 2.2 does not mention the type
    // and leaves it alone.
    EXPECT_EQ(g.type, 10);
    EXPECT_EQ(g.cells, 30);
    EXPECT_EQ(g.temps, 0);
    EXPECT_EQ(g.tiebars, 12);
    EXPECT_EQ(g.rcaps, 7);
    EXPECT_EQ(g.cellVolts, 12);
    EXPECT_FALSE(g.outliers);
    // Alarm steps end up sorted by time, whatever order they were written in: 60, 0, 20 becomes 0,
    // 20, 60. Seconds turn into milliseconds, and words may be hexadecimal or decimal.
    ASSERT_EQ(g.alarm.size(), 3u);
    EXPECT_EQ(g.alarm[0].atMs, 0);
    EXPECT_EQ(g.alarm[1].word, 17);
    EXPECT_EQ(g.alarm[2].atMs, 60000);
    // Faults keep the order of the text, unlike the alarm steps.
    ASSERT_EQ(g.faults.size(), 6u);
    EXPECT_EQ(g.faults[0].kind, FaultKind::BadCrc);
    EXPECT_EQ(g.faults[0].param, 4);
    EXPECT_EQ(g.faults[0].fromMs, 5000);
    // The window @5- has no end, which is stored as -1.
    EXPECT_EQ(g.faults[0].toMs, -1);
    EXPECT_EQ(g.faults[1].param, 120);
    // The fault short was given without a number and falls back to 3.
    EXPECT_EQ(g.faults[2].param, 3);
    EXPECT_EQ(g.faults[5].kind, FaultKind::Silent);
    // Window limits may have fractions: 90.5 s is 90500 ms.
    EXPECT_EQ(g.faults[5].toMs, 90500);
    EXPECT_EQ(g.capTest.prepareS, 2);
    EXPECT_EQ(g.capTest.runS, 30);
    EXPECT_EQ(g.capTest.endState, 0xF3);
}

TEST(Scenario, EmptyTextSimulatesNothingAndDefaultsAreTheStandardStation)
{
    // Empty text is valid and yields no groups; the standard station comes only from
    // defaultGroups, not from the parser.
    const Scenario s = parseScenario("");
    EXPECT_TRUE(s.groups.empty());
    EXPECT_TRUE(s.udp.empty());
    EXPECT_TRUE(s.grow);
    const auto d = defaultGroups();
    // Nine units of four groups, from 1.1 to 9.4.
    ASSERT_EQ(d.size(), 36u);
    EXPECT_EQ(d.front().name(), "1.1");
    EXPECT_EQ(d.back().name(), "9.4");
    EXPECT_FALSE(d[0].outliers);
    EXPECT_TRUE(d[1].outliers);
    EXPECT_EQ(d[1].cells, 24);
    EXPECT_EQ(d[1].tiebars, 23);
}

TEST(Scenario, ReadsTheDriftAndCapacityKeys)
{
    // All three groups get the four keys of the first section; the next two sections then override
    // some of them for 1.2 and 1.3.
    const Scenario s = parseScenario(R"(
[group 1.1-3]
rst_drift = 5:6, 12:1.5 ; two cells climbing
rst_drift_weeks = 4
rated_ah = 500
captest_result = 78

[group 1.2]
rst_drift = 24:-2.5
rst_drift_weeks = 0.5

[group 1.3]
rst_drift = none
type = 1
)");
    ASSERT_EQ(s.groups.size(), 3u);
    const GroupConfig& a = s.groups[0];
    ASSERT_EQ(a.rstDrift.size(), 2u);
    EXPECT_EQ(a.rstDrift[0].cell, 5);
    EXPECT_EQ(a.rstDrift[0].percentPerWeek, 6.0);
    EXPECT_EQ(a.rstDrift[1].cell, 12);
    EXPECT_EQ(a.rstDrift[1].percentPerWeek, 1.5);
    EXPECT_EQ(a.rstDriftWeeks, 4.0);
    EXPECT_EQ(a.ratedAh, 500);
    EXPECT_EQ(a.capTestResult, 78);
    const GroupConfig& b = s.groups[1];
    // A second rst_drift replaces the inherited list instead of extending it, so only cell 24 is
    // left.
    ASSERT_EQ(b.rstDrift.size(), 1u);
    EXPECT_EQ(b.rstDrift[0].cell, 24);
    EXPECT_EQ(b.rstDrift[0].percentPerWeek, -2.5);
    EXPECT_EQ(b.rstDriftWeeks, 0.5);
    // Keys the later section does not name keep the value from the range section.
    EXPECT_EQ(b.ratedAh, 500);
    // The word none clears the inherited list. An empty value is an error instead, as the error
    // cases below show.
    EXPECT_TRUE(s.groups[2].rstDrift.empty());
    EXPECT_EQ(s.groups[2].ratedAh, 500);  // given, whatever the cells
}

TEST(Scenario, WithoutTheKeysNoCellDriftsAndTestsGiveEightyPercentOfTheDefaultCapacity)
{
    // The second group becomes a 12 V one through its type and the third through volts; both must
    // arrive at the same default rating.
    const Scenario s = parseScenario("[group 1.1]\ntype = 0\n[group 1.2]\ntype = 1\n[group 1.3]\nvolts = 12\n");
    for (const GroupConfig& g : s.groups) {
        EXPECT_TRUE(g.rstDrift.empty());
        EXPECT_EQ(g.rstDriftWeeks, 6.0);
        EXPECT_EQ(g.capTestResult, 80);
    }
    EXPECT_EQ(s.groups[0].ratedAh, 300);
    EXPECT_EQ(s.groups[1].ratedAh, 100);
    EXPECT_EQ(s.groups[2].ratedAh, 100);
}

TEST(Scenario, SizeDefaultsFollowTheType)
{
    const Scenario s = parseScenario("[group 1.1]\ntype = 2\n[group 1.2]\ntype = 1\ncells = 20\n");
    EXPECT_EQ(s.groups[0].tiebars, 0);  // type 2 has no tie-bars
    EXPECT_EQ(s.groups[0].cellVolts, 2);
    EXPECT_EQ(s.groups[1].cellVolts, 12);
    // The number of rcaps follows the cells given in the section, here 20.
    EXPECT_EQ(s.groups[1].rcaps, 20);
}

// The message is a fragment looked for inside the exception text, so a case may leave out the line
// prefix.
struct BadCase {
    std::string text;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the message for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.message; }

class ScenarioErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioErrors, NameTheLineAndTheProblem)
{
    try {
        parseScenario(GetParam().text);
        // Reached only when nothing was thrown. FAIL records the failure and returns from the
        // test, so the handler below does not see it.
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioErrors,
    ::testing::Values(BadCase{"[station]\nudp = 127.0.0.2\n", "line 2: expected HOST:PORT"},
                      BadCase{"[station]\nudp = 127.0.0.2:70000\n", "line 2: port: 70000 outside 0..65535"},
                      BadCase{"\n[stations]\n", "line 2: unknown section [stations]"},
                      BadCase{"type = 0\n", "line 1: key outside a section"},
                      BadCase{"[group 1.1]\ntype = 4\n", "line 2: type: 4 is not an equipment type"},
                      BadCase{"[group 16.1]\n", "line 1: unit: 16 outside 0..15"},
                      BadCase{"[group 1.3-2]\n", "line 1: group: empty range"},
                      BadCase{"[group 1]\n", "line 1: expected unit.group"},
                      BadCase{"[group 1.1]\ncells = many\n", "line 2: cells: not a number"},
                      BadCase{"[group 1.1]\ncolour = red\n", "line 2: unknown group key \"colour\""},
                      BadCase{"[group 1.1]\nalarm = 10\n", "line 2: alarm: expected SECONDS:WORD"},
                      BadCase{"[group 1.1]\nalarm = 10:0x10000\n", "alarm word: 65536 outside 0..65535"},
                      BadCase{"[group 1.1]\nfault = flaky\n", "line 2: unknown fault \"flaky\""},
                      BadCase{"[group 1.1]\nfault = delay\n", "fault delay needs milliseconds"},
                      BadCase{"[group 1.1]\nfault = badcrc:0\n", "badcrc: 0 outside"},
                      BadCase{"[group 1.1]\nfault = silent@20-10\n", "fault window: empty"},
                      BadCase{"[group 1.1]\nvolts = 6\n", "volts: 2 or 12"},
                      BadCase{"[group 1.1]\ncaptest = 5, 10\n", "captest: expected"},
                      BadCase{"[station]\nclock = 2024-02-30 10:00:00\n", "line 2: clock: no such time"},
                      BadCase{"[station]\ntime-scale = 0\n", "time-scale: a number above 0"},
                      BadCase{"[station]\ngrow = sometimes\n", "line 2: grow: expected yes or no"},
                      BadCase{"[group 1.1]\ntype = 1\ncells = 25\n", "group 1.1: cells 25 outside 1..24 for equipment type 1"},
                      BadCase{"[group 1.1]\ntype = 5\ntiebars = 1\n", "group 1.1: tiebars 1 outside 0..0"},
                      BadCase{"[group 1.1]\ntype = 0\ntemps = 201\n", "temps 201 outside 0..200"},
                      BadCase{"[group 1.1\n", "line 1: section header without ']'"},
                      BadCase{"[group 1.1]\nrst_drift = 5\n", "line 2: rst_drift: expected CELL:PERCENT_PER_WEEK"},
                      BadCase{"[group 1.1]\nrst_drift =\n", "line 2: rst_drift: expected CELL:PERCENT_PER_WEEK"},
                      BadCase{"[group 1.1]\nrst_drift = 0:5\n", "line 2: rst_drift cell: 0 outside 1..1000"},
                      BadCase{"[group 1.1]\nrst_drift = 5:fast\n", "line 2: rst_drift percent per week: not a number"},
                      BadCase{"[group 1.1]\nrst_drift = 5:150\n", "rst_drift percent per week: 150 outside -100..100"},
                      BadCase{"[group 1.1]\nrst_drift = 5:2, 5:3\n", "line 2: rst_drift: cell 5 given twice"},
                      BadCase{"[group 1.1]\nrst_drift = 25:4\n", "group 1.1: rst_drift cell 25 outside 1..24"},
                      BadCase{"[group 1.1]\nrst_drift = 9:4\ncells = 8\n", "group 1.1: rst_drift cell 9 outside 1..8"},
                      BadCase{"[group 1.1]\nrst_drift_weeks = -1\n", "line 2: rst_drift_weeks: -1 outside 0..520"},
                      BadCase{"[group 1.1]\nrst_drift_weeks = soon\n", "line 2: rst_drift_weeks: not a number"},
                      BadCase{"[group 1.1]\nrated_ah = 0\n", "line 2: rated_ah: 0 outside 1..3000"},
                      BadCase{"[group 1.1]\nrated_ah = 500Ah\n", "line 2: rated_ah: not a number"},
                      BadCase{"[group 1.1]\ncaptest_result = 151\n", "line 2: captest_result: 151 outside 1..150"},
                      BadCase{"[group 1.1]\ncaptest_result = 78%\n", "line 2: captest_result: not a number"}));

TEST(Scenario, ExampleFileBuildsAStation)
{
    // The path is a macro that has to be defined when the test is compiled.
    std::ifstream in(BATTSIM_EXAMPLE_SCENARIO);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const Scenario s = parseScenario(text.str());
    EXPECT_EQ(s.groups.size(), 10u);
    // Dereferencing the clock relies on the example file setting one.
    const Station station(s, *s.clock);
    EXPECT_EQ(station.groupCount(), 10u);
}
