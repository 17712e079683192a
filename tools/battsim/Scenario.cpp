/*
 * Turns the text of a scenario into a Scenario: station settings plus a list of groups, each
 * checked against the register layout of its equipment type. parseScenario walks the lines, a
 * section header selects the target, and applyStationKey or applyGroupKey hands each value to the
 * small parsers at the top. Those report bad input by throwing ScenarioError, which gets the line
 * number added on its way out. Group sizes are settled in a second step, resolveSizes, after the
 * last line, because the limits depend on the type and the type may be written after the sizes.
 * defaultGroups takes the same second step without any text.
 */
#include "Scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <utility>

#include "protocol/uConst.h"

namespace bsim {
namespace {

// Returns a copy of its own, so the result may outlive the text that `s` views.
std::string trim(std::string_view s)
{
    // The casts to unsigned char matter: isspace is undefined for negative values, which plain
    // char can give for bytes above 0x7F.
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Items are trimmed and empty ones dropped, so "a, ,b," gives "a" and "b", and a blank text gives
// an empty list. Callers that need at least one item have to check for that themselves.
std::vector<std::string> splitList(std::string_view s, char sep = ',')
{
    std::vector<std::string> out;
    std::size_t from = 0;
    // `<=` lets a text ending in the separator run one last round at from == size, where find
    // returns npos and the loop ends.
    while (from <= s.size()) {
        const std::size_t at = s.find(sep, from);
        const std::string item = trim(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (!item.empty()) out.push_back(item);
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return out;
}

// A whole decimal number, or hexadecimal with 0x.
long parseInteger(const std::string& text, const char* what)
{
    std::string t = trim(text);
    int base = 10;
    std::size_t skip = 0;
    // from_chars does not accept a 0x prefix, so it is skipped here. A bare "0x" is too short for
    // this branch, is read as decimal, stops at the x and is refused below.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        skip = 2;
    }
    long v = 0;
    const char* first = t.data() + skip;
    const char* last = t.data() + t.size();
    auto [ptr, ec] = std::from_chars(first, last, v, base);
    // ptr != last refuses trailing characters such as "12a"; a number too large for long sets ec
    // and gets the same message.
    if (t.size() == skip || ec != std::errc() || ptr != last)
        throw ScenarioError(std::string(what) + ": not a number: \"" + t + "\"");
    return v;
}

// Both bounds are inclusive. `what` opens the error message, so it should tell the user which
// value was meant.
long parseIntIn(const std::string& text, const char* what, long lo, long hi)
{
    const long v = parseInteger(text, what);
    if (v < lo || v > hi)
        throw ScenarioError(std::string(what) + ": " + std::to_string(v) + " outside " + std::to_string(lo) + ".." +
                            std::to_string(hi));
    return v;
}

// Seconds, possibly with a fraction, as milliseconds.
std::int64_t parseSecondsMs(const std::string& text, const char* what)
{
    const std::string t = trim(text);
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars also reads "inf" and "nan", hence the isfinite test.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || v < 0 || !std::isfinite(v))
        throw ScenarioError(std::string(what) + ": not a number of seconds: \"" + t + "\"");
    // Rounds to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0.
    return static_cast<std::int64_t>(std::llround(v * 1000.0));
}

// A decimal number, possibly with a fraction, within lo..hi.
double parseDecimalIn(const std::string& text, const char* what, double lo, double hi)
{
    const std::string t = trim(text);
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // A NaN has to be stopped here, since it compares false with both bounds and would pass the
    // range test below.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v))
        throw ScenarioError(std::string(what) + ": not a number: \"" + t + "\"");
    if (v < lo || v > hi) {
        // A stream prints the bounds briefly, "-100..100", where std::to_string would write six
        // decimals.
        std::ostringstream range;
        range << lo << ".." << hi;
        throw ScenarioError(std::string(what) + ": " + t + " outside " + range.str());
    }
    return v;
}

bool parseBool(const std::string& text, const char* what)
{
    const std::string t = lower(trim(text));
    if (t == "yes" || t == "true" || t == "on" || t == "1") return true;
    if (t == "no" || t == "false" || t == "off" || t == "0") return false;
    throw ScenarioError(std::string(what) + ": expected yes or no, got \"" + trim(text) + "\"");
}

// "3" gives {3, 3} and "1-4" gives {1, 4}, both ends included and each within 0..15. The first
// dash splits, so "-3" has an empty left side and fails as not a number.
std::pair<int, int> parseRange(const std::string& text, const char* what)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        const int v = static_cast<int>(parseIntIn(text, what, 0, 15));
        return {v, v};
    }
    const int a = static_cast<int>(parseIntIn(text.substr(0, dash), what, 0, 15));
    const int b = static_cast<int>(parseIntIn(text.substr(dash + 1), what, 0, 15));
    if (b < a) throw ScenarioError(std::string(what) + ": empty range \"" + text + "\"");
    return {a, b};
}

// "U.G" items, each side a number or a range N-M; several items separated by commas.
std::vector<std::pair<int, int>> parseGroupList(const std::string& text)
{
    std::vector<std::pair<int, int>> out;
    const auto items = splitList(text);
    if (items.empty()) throw ScenarioError("group section without unit.group, e.g. [group 1.2]");
    for (const auto& item : items) {
        const std::size_t dot = item.find('.');
        if (dot == std::string::npos) throw ScenarioError("expected unit.group, got \"" + item + "\"");
        const auto [u0, u1] = parseRange(trim(item.substr(0, dot)), "unit");
        const auto [g0, g1] = parseRange(trim(item.substr(dot + 1)), "group");
        // Every unit is paired with every group: "1-2.1-3" gives 1.1, 1.2, 1.3, 2.1, 2.2, 2.3.
        // Overlapping items leave duplicates in the list.
        for (int u = u0; u <= u1; ++u)
            for (int g = g0; g <= g1; ++g) out.emplace_back(u, g);
    }
    return out;
}

// Takes items like "10:0x0001", time in seconds before the colon and a 16-bit word after it. An
// empty value gives no steps.
std::vector<AlarmStep> parseAlarm(const std::string& value)
{
    std::vector<AlarmStep> steps;
    for (const auto& item : splitList(value)) {
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos)
            throw ScenarioError("alarm: expected SECONDS:WORD, got \"" + item + "\"");
        AlarmStep s;
        s.atMs = parseSecondsMs(item.substr(0, colon), "alarm time");
        s.word = static_cast<std::uint16_t>(parseIntIn(item.substr(colon + 1), "alarm word", 0, 0xFFFF));
        steps.push_back(s);
    }
    // The steps come out in time order however they were written; the stable sort keeps steps with
    // equal times in their written order.
    std::stable_sort(steps.begin(), steps.end(), [](const AlarmStep& a, const AlarmStep& b) { return a.atMs < b.atMs; });
    return steps;
}

// Splits KIND[:VALUE][@FROM-TO]. "delay:300@10-20" becomes kind Delay, param 300, fromMs 10000 and
// toMs 20000. Without a window the times keep the defaults of Fault.
Fault parseFault(const std::string& item)
{
    Fault f;
    std::string body = item;
    // The window is cut off first, so that the search for the colon below sees just the kind and
    // its value.
    if (const std::size_t at = item.find('@'); at != std::string::npos) {
        body = trim(item.substr(0, at));
        const std::string window = trim(item.substr(at + 1));
        const std::size_t dash = window.find('-');
        if (dash == std::string::npos) throw ScenarioError("fault window: expected FROM-TO seconds, got \"" + window + "\"");
        f.fromMs = parseSecondsMs(window.substr(0, dash), "fault window");
        const std::string to = trim(window.substr(dash + 1));
        // A window without an end, as in "@10-", is stored as toMs -1, which the emptiness test on
        // the next line must let through.
        f.toMs = to.empty() ? -1 : parseSecondsMs(to, "fault window");
        if (f.toMs >= 0 && f.toMs <= f.fromMs) throw ScenarioError("fault window: empty \"" + window + "\"");
    }
    const std::size_t colon = body.find(':');
    const std::string kind = lower(trim(body.substr(0, colon)));
    // Tells "badcrc:" from "badcrc": a colon with nothing after it counts as a value given and is
    // refused, rather than falling back to the default.
    const bool hasParam = colon != std::string::npos;
    const std::string param = hasParam ? trim(body.substr(colon + 1)) : std::string();
    auto noParam = [&] {
        if (hasParam) throw ScenarioError("fault " + kind + " takes no value");
    };
    if (kind == "silent") {
        f.kind = FaultKind::Silent;
        if (hasParam && lower(param) != "reads") throw ScenarioError("fault silent: only \"silent:reads\" takes a value");
        // param is 1 for "silent:reads" and 0 for plain "silent".
        f.param = hasParam ? 1 : 0;
    } else if (kind == "badcrc") {
        f.kind = FaultKind::BadCrc;
        f.param = hasParam ? static_cast<int>(parseIntIn(param, "badcrc", 1, 1000000)) : 1;
    } else if (kind == "wrongport") {
        noParam();
        f.kind = FaultKind::WrongPort;
    } else if (kind == "delay") {
        if (!hasParam) throw ScenarioError("fault delay needs milliseconds, e.g. delay:300");
        f.kind = FaultKind::Delay;
        f.param = static_cast<int>(parseIntIn(param, "delay", 0, 600000));
    } else if (kind == "duplicate") {
        noParam();
        f.kind = FaultKind::Duplicate;
    } else if (kind == "short") {
        f.kind = FaultKind::Short;
        f.param = hasParam ? static_cast<int>(parseIntIn(param, "short", 1, 255)) : 3;
    } else {
        throw ScenarioError("unknown fault \"" + kind +
                            "\" (silent[:reads], badcrc:N, wrongport, delay:MS, duplicate, short[:BYTES], none)");
    }
    return f;
}

// "none" adds nothing, so on its own it gives an empty list; applyGroupKey assigns that list,
// which clears faults set by an earlier line.
std::vector<Fault> parseFaults(const std::string& value)
{
    std::vector<Fault> faults;
    for (const auto& item : splitList(value)) {
        if (lower(item) == "none") continue;
        faults.push_back(parseFault(item));
    }
    return faults;
}

// The running time must be at least 1 second, while preparing may take 0. The end state is limited
// to 0xF0..0xFF.
CapTestTiming parseCapTest(const std::string& value)
{
    const auto parts = splitList(value);
    if (parts.size() != 3) throw ScenarioError("captest: expected PREPARE_S, RUN_S, END_STATE, e.g. 5, 120, 0xF5");
    CapTestTiming t;
    t.prepareS = static_cast<int>(parseIntIn(parts[0], "captest preparing seconds", 0, 86400));
    t.runS = static_cast<int>(parseIntIn(parts[1], "captest running seconds", 1, 86400));
    t.endState = static_cast<std::uint8_t>(parseIntIn(parts[2], "captest end state", 0xF0, 0xFF));
    return t;
}

// "CELL:PERCENT" items: the percentage of its starting resistance a cell gains each week; "none".
std::vector<RstDrift> parseRstDrift(const std::string& value)
{
    std::vector<RstDrift> drifts;
    // "none" counts as the whole value here; mixed with other items it fails for want of a colon.
    if (lower(trim(value)) == "none") return drifts;
    for (const auto& item : splitList(value)) {
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos)
            throw ScenarioError("rst_drift: expected CELL:PERCENT_PER_WEEK, e.g. 5:6, got \"" + item + "\"");
        RstDrift d;
        // 1000 is a coarse bound, as the group's cell count may not be known yet; resolveSizes
        // compares the cell with the real count.
        d.cell = static_cast<int>(parseIntIn(item.substr(0, colon), "rst_drift cell", 1, 1000));
        d.percentPerWeek = parseDecimalIn(item.substr(colon + 1), "rst_drift percent per week", -100, 100);
        for (const RstDrift& other : drifts)
            if (other.cell == d.cell) throw ScenarioError("rst_drift: cell " + std::to_string(d.cell) + " given twice");
        drifts.push_back(d);
    }
    // An empty value is refused, so that clearing the drifts takes an explicit "none".
    if (drifts.empty()) throw ScenarioError("rst_drift: expected CELL:PERCENT_PER_WEEK, e.g. 5:6, or none");
    return drifts;
}

// Each key assigns its field, so a later line replaces an earlier one, and applying the same line
// twice to a group changes nothing. A new key must also be added to the list in the last error
// message.
void applyGroupKey(GroupConfig& g, const std::string& key, const std::string& value)
{
    if (key == "type") {
        g.type = static_cast<int>(parseInteger(value, "type"));
        if (!bm::isKnownEquipmentType(g.type))
            throw ScenarioError("type: " + std::to_string(g.type) + " is not an equipment type (0, 1, 2, 3, 5, 6, 10)");
    } else if (key == "cells") {
        // The size bounds here are coarse; the limits of the type are checked in resolveSizes.
        // Negative counts have to be refused because resolveSizes reads them as "not given".
        g.cells = static_cast<int>(parseIntIn(value, "cells", 1, 1000));
    } else if (key == "temps") {
        g.temps = static_cast<int>(parseIntIn(value, "temps", 0, 1000));
    } else if (key == "tiebars") {
        g.tiebars = static_cast<int>(parseIntIn(value, "tiebars", 0, 1000));
    } else if (key == "rcaps") {
        g.rcaps = static_cast<int>(parseIntIn(value, "rcaps", 0, 1000));
    } else if (key == "volts") {
        g.cellVolts = static_cast<int>(parseInteger(value, "volts"));
        // A written 0 is refused too, since 0 in cellVolts stands for "choose by type".
        if (g.cellVolts != 2 && g.cellVolts != 12) throw ScenarioError("volts: 2 or 12, got \"" + trim(value) + "\"");
    } else if (key == "outliers") {
        g.outliers = parseBool(value, "outliers");
    } else if (key == "alarm") {
        g.alarm = parseAlarm(value);
    } else if (key == "fault") {
        g.faults = parseFaults(value);
    } else if (key == "captest") {
        g.capTest = parseCapTest(value);
    } else if (key == "rst_drift") {
        g.rstDrift = parseRstDrift(value);
    } else if (key == "rst_drift_weeks") {
        g.rstDriftWeeks = parseDecimalIn(value, "rst_drift_weeks", 0, 520);
    } else if (key == "rated_ah") {
        g.ratedAh = static_cast<int>(parseIntIn(value, "rated_ah", 1, kMaxRatedAh));
    } else if (key == "captest_result") {
        g.capTestResult = static_cast<int>(parseIntIn(value, "captest_result", 1, kMaxCapTestResult));
    } else {
        throw ScenarioError("unknown group key \"" + key +
                            "\" (type, cells, temps, tiebars, rcaps, volts, outliers, alarm, fault, captest, "
                            "rst_drift, rst_drift_weeks, rated_ah, captest_result)");
    }
}

void applyStationKey(Scenario& s, const std::string& key, const std::string& value)
{
    if (key == "udp") {
        // Endpoints are appended, so several udp lines add up, unlike the other station keys,
        // where the last line wins.
        for (const auto& item : splitList(value)) s.udp.push_back(parseEndpoint(item));
    } else if (key == "serial") {
        s.serial = parseBool(value, "serial");
    } else if (key == "clock") {
        try {
            s.clock = parseClock(trim(value));
        } catch (const std::invalid_argument& e) {
            // Turned into a ScenarioError so that parseScenario catches it and adds the line
            // number.
            throw ScenarioError(std::string("clock: ") + e.what());
        }
    } else if (key == "time-scale") {
        const std::string t = trim(value);
        double v = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // Parsed here because the lower bound is exclusive, which parseDecimalIn does not offer.
        // !(v > 0) also refuses NaN, and infinity fails the upper bound.
        if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || !(v > 0) || v > 10000)
            throw ScenarioError("time-scale: a number above 0 and at most 10000, got \"" + t + "\"");
        s.timeScale = v;
    } else if (key == "grow") {
        s.grow = parseBool(value, "grow");
    } else {
        throw ScenarioError("unknown station key \"" + key + "\" (udp, serial, clock, time-scale, grow)");
    }
}

}  // namespace

// Splits at the last colon, so a host may contain colons itself: "[::1]:5000" gives host "[::1]"
// and port 5000. An empty host is refused; port 0 is accepted.
Endpoint parseEndpoint(std::string_view text)
{
    const std::string t = trim(text);
    const std::size_t colon = t.rfind(':');
    if (colon == std::string::npos || colon == 0) throw ScenarioError("expected HOST:PORT, got \"" + t + "\"");
    Endpoint e;
    e.host = t.substr(0, colon);
    e.port = static_cast<std::uint16_t>(parseIntIn(t.substr(colon + 1), "port", 0, 65535));
    return e;
}

// The most points of each sort that a group of this type can hold. Each limit is the tightest of
// the places where the points need room, so a larger count would run past a log record, a state
// bitmap or the value area.
SizeLimits limitsOf(int type)
{
    const auto p = bm::profileOf(type);
    if (!p) throw ScenarioError("unknown equipment type " + std::to_string(type));
    const bool perCell = type == 10;  // type 10 keeps one state word per point instead of bitmaps
    SizeLimits l{};
    l.cells = p->MaxCells;
    l.temps = p->TmprLog.RecLen - p->TmprLog.HeaderLen;
    // Three limits meet: value words in a log record, one state bit per point at 16 to a word, and
    // the words between the values and their states. With 36 value words, 2 state words and a gap
    // of 30, the result is min(36, 32, 30) = 30.
    if (!perCell) l.temps = std::min({l.temps, 16 * p->TmprStateLen, p->TmprStateAddr - p->TmprAddr});
    else l.temps = std::min(l.temps, 300);
    // A negative address marks a profile without tiebar registers.
    if (p->InterAddr < 0) {
        l.tiebars = 0;
    } else {
        l.tiebars = p->InterLog.RecLen - p->InterLog.HeaderLen;
        if (!perCell) l.tiebars = std::min({l.tiebars, 16 * p->InterStateLen, p->InterStateAddr - p->InterAddr});
        else l.tiebars = std::min(l.tiebars, 300);
    }
    // Two points share a register, hence the factor 2, after RCapLead words at the start of the
    // area. With a gap of 20 words, a lead of 2 and 2 state words this gives min(36, 32) = 32.
    if (!perCell) l.rcaps = std::min(2 * (p->RCapStateAddr - p->RCapAddr - p->RCapLead), 16 * p->RCapStateLen);
    else l.rcaps = 300;
    return l;
}

// Fills in what the scenario left open, then checks the result. Negative counts and zero for volts
// or ampere-hours mean "not given". The order matters: tiebars and rcaps derive from the cell
// count, and ratedAh from the voltage. With nothing but type 1 given, and limits wide enough, the
// result is 24 cells, 6 temps, 23 tiebars, 24 rcaps, 12 V and 100 Ah.
void resolveSizes(GroupConfig& g)
{
    const SizeLimits l = limitsOf(g.type);
    if (g.cells < 0) g.cells = std::min(24, l.cells);
    if (g.temps < 0) g.temps = std::min(6, l.temps);
    // One tiebar fewer than cells, capped by the type. This holds for the default; a written count
    // is compared with the type's limit and not with the cell count.
    if (g.tiebars < 0) g.tiebars = l.tiebars == 0 ? 0 : std::min(g.cells - 1, l.tiebars);
    if (g.rcaps < 0) g.rcaps = std::min(g.cells, l.rcaps);
    if (g.cellVolts == 0) g.cellVolts = g.type == 1 ? 12 : 2;
    if (g.ratedAh == 0) g.ratedAh = g.cellVolts == 12 ? 100 : 300;
    auto check = [&](int v, int lo, int hi, const char* what) {
        if (v < lo || v > hi)
            throw ScenarioError("group " + g.name() + ": " + what + " " + std::to_string(v) + " outside " +
                                std::to_string(lo) + ".." + std::to_string(hi) + " for equipment type " +
                                std::to_string(g.type));
    };
    check(g.cells, 1, l.cells, "cells");
    check(g.temps, 0, l.temps, "temps");
    check(g.tiebars, 0, l.tiebars, "tiebars");
    check(g.rcaps, 0, l.rcaps, "rcaps");
    // Must follow the defaults above, since `cells` may have been unset until then.
    for (const RstDrift& d : g.rstDrift)
        if (d.cell > g.cells)
            throw ScenarioError("group " + g.name() + ": rst_drift cell " + std::to_string(d.cell) + " outside 1.." +
                                std::to_string(g.cells));
}

Scenario parseScenario(std::string_view text)
{
    Scenario s;
    std::map<std::pair<int, int>, std::size_t> index;  // unit.group -> position in s.groups
    enum class Section { None, Station, Groups } section = Section::None;
    // Positions in s.groups that the current section's keys go to. Pointers would dangle when
    // push_back moves the groups.
    std::vector<std::size_t> current;
    int lineNo = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t nl = text.find('\n', from);
        std::string line(text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
        // size() + 1 ends the loop after a last line without a newline. A text that ends in a
        // newline yields one more, empty line, which is skipped.
        from = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        // Cuts at the first # or ; anywhere in the line, so no value can contain these characters.
        if (const std::size_t c = line.find_first_of("#;"); c != std::string::npos) line.erase(c);
        // Trimming also removes the carriage return of CRLF line ends.
        line = trim(line);
        if (line.empty()) continue;
        try {
            if (line.front() == '[') {
                if (line.back() != ']') throw ScenarioError("section header without ']'");
                const std::string head = trim(std::string_view(line).substr(1, line.size() - 2));
                const std::string word = lower(head.substr(0, head.find_first_of(" \t")));
                // The size comparison refuses extra words, as in "[station 2]".
                if (word == "station" && word.size() == head.size()) {
                    section = Section::Station;
                } else if (word == "group") {
                    section = Section::Groups;
                    current.clear();
                    // 5 is the length of "group". A bare "[group]" leaves an empty text, which
                    // parseGroupList refuses.
                    for (auto [u, g] : parseGroupList(head.substr(5))) {
                        // A group named again in a later section keeps its first entry, so
                        // sections can build on each other: [group 1-4.1] sets common values and a
                        // later [group 2.1] changes one. The position passed in is where push_back
                        // puts a new entry.
                        auto [it, added] = index.try_emplace({u, g}, s.groups.size());
                        if (added) {
                            GroupConfig cfg;
                            cfg.unit = u;
                            cfg.group = g;
                            s.groups.push_back(cfg);
                        }
                        current.push_back(it->second);
                    }
                } else {
                    throw ScenarioError("unknown section [" + head + "] ([station], [group U.G])");
                }
                continue;
            }
            // The first '=' separates, so a value may hold further ones.
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) throw ScenarioError("expected key = value");
            const std::string key = lower(trim(std::string_view(line).substr(0, eq)));
            const std::string value = trim(std::string_view(line).substr(eq + 1));
            if (section == Section::Station) applyStationKey(s, key, value);
            else if (section == Section::Groups)
                for (std::size_t i : current) applyGroupKey(s.groups[i], key, value);
            else throw ScenarioError("key outside a section");
        } catch (const ScenarioError& e) {
            throw ScenarioError("line " + std::to_string(lineNo) + ": " + e.what());
        }
    }
    // Errors from here name the group instead of a line, as they concern the combined settings.
    for (auto& g : s.groups) resolveSizes(g);
    return s;
}

// Units 1 to 9 with groups 1 to 4 each, 36 in all, ordered by unit. Group 1 of each unit has
// outliers switched off, the others have them on.
std::vector<GroupConfig> defaultGroups()
{
    std::vector<GroupConfig> groups;
    for (int u = 1; u <= 9; ++u)
        for (int g = 1; g <= 4; ++g) {
            GroupConfig cfg;
            cfg.unit = u;
            cfg.group = g;
            cfg.outliers = g != 1;
            // Needed here because these groups do not pass through parseScenario and would
            // otherwise keep their unset sizes.
            resolveSizes(cfg);
            groups.push_back(cfg);
        }
    return groups;
}

}  // namespace bsim
