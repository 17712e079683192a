/*
 * Turns one ini section into a HealthSettings whose numbers stay within the ranges of a table.
 * read() starts from the defaults and lets each table row overwrite its field when the text parses
 * and fits. It then reads the on/off switch, checks the two watch/alarm pairs, which needs both
 * levels of a pair read first, and reports unknown keys. Refusals are gathered as texts in the
 * result. knownKey() and sameThresholds() walk the same table, so a new row is also recognised and
 * compared.
 */
#include "health/HealthSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/Ini.h"
#include "platform/ProgramRoot.h"

namespace bm::health {

namespace {

std::string_view trimmed(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "20", "20.5", "20 %", "+20%"; nullopt for anything else (no exponents, no "inf").
std::optional<double> parseNumber(std::string_view text, bool percent)
{
    std::string_view s = trimmed(text);
    // One trailing '%' goes, with the blanks before it: "20 %" becomes "20". Without the percent
    // flag the sign stays and the character check below refuses it.
    if (percent && !s.empty() && s.back() == '%') s = trimmed(s.substr(0, s.size() - 1));
    // std::from_chars accepts no leading '+', so it is taken off here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // std::from_chars alone would take "1e3" and "inf"; only digits, '.' and '-' get through to
    // it.
    for (char c : s)
        if ((c < '0' || c > '9') && c != '.' && c != '-') return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing stops at the first character that does not fit: "1.2.3" gives 1.2 with the end short
    // of the text, which is refused here.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string numberText(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string problem(const std::string& key, const std::string& value, const std::string& expected,
                    const std::string& used)
{
    return std::string(kHealthConfigFile) + " [" + kHealthSection + "] " + key + " = \"" + value + "\": " + expected +
           "; " + used + " is used";
}

// One setting: a number in (low, high] or [low, high] (whole numbers for counts).
struct Key {
    const char* name;
    // Each row of kKeys sets exactly one of these two pointers; a non-null count also makes
    // readKey() insist on a whole number.
    double HealthSettings::*real = nullptr;
    int HealthSettings::*count = nullptr;
    double low = 0;
    bool lowIncluded = true;
    double high = 0;
    bool percent = false;
};

// A low of 0 that is not included refuses a zero threshold, while trend_flat accepts 0. The
// percent flag only permits the sign; it does not scale the value.
const Key kKeys[] = {
    {"rst_watch", &HealthSettings::rstWatchPct, nullptr, 0, false, 1000, true},
    {"rst_alarm", &HealthSettings::rstAlarmPct, nullptr, 0, false, 1000, true},
    {"rst_string", &HealthSettings::rstStringPct, nullptr, 0, false, 1000, true},
    {"float_mv", &HealthSettings::floatMvPer2V, nullptr, 0, false, 1000, false},
    {"float_readings", nullptr, &HealthSettings::floatReadings, 1, true, 100, false},
    {"temp_rise", &HealthSettings::tempRiseC, nullptr, 0, false, 100, false},
    {"temp_readings", nullptr, &HealthSettings::tempReadings, 1, true, 100, false},
    {"cap_watch", &HealthSettings::capWatchPct, nullptr, 0, false, 100, true},
    {"cap_alarm", &HealthSettings::capAlarmPct, nullptr, 0, false, 100, true},
    {"trend_days", nullptr, &HealthSettings::trendDays, 7, true, 365, false},
    {"trend_flat", &HealthSettings::trendFlatPctPerMonth, nullptr, 0, true, 100, true},
    {"baseline_readings", nullptr, &HealthSettings::baselineReadings, 1, true, 100, false},
};

std::string rangeText(const Key& k)
{
    const std::string what = k.count ? "a whole number" : "a number";
    if (k.lowIncluded) return "not " + what + " from " + numberText(k.low) + " to " + numberText(k.high);
    return "not " + what + " above " + numberText(k.low) + " up to " + numberText(k.high);
}

void readKey(const IniFile& ini, const Key& k, HealthSettings& s)
{
    const std::string raw = ini.readString(kHealthSection, k.name, "");
    // A blank value counts as a missing key: the default stays and no problem is reported.
    if (trimmed(raw).empty()) return;
    const auto v = parseNumber(raw, k.percent);
    // The range is tested only when parsing gave a value. For float_readings, "2.5" lies within 1
    // to 100 but differs from its floor 2 and is refused; "3.0" passes as 3.
    const bool inRange = v && (k.lowIncluded ? *v >= k.low : *v > k.low) && *v <= k.high &&
                         (!k.count || *v == std::floor(*v));
    // Taken before the field is written, so the text names the default that stays in force.
    const std::string used = k.count ? std::to_string(s.*(k.count)) : numberText(s.*(k.real));
    if (!inRange) {
        s.problems.push_back(problem(k.name, raw, rangeText(k), used));
        return;
    }
    if (k.count) s.*(k.count) = static_cast<int>(*v);
    else s.*(k.real) = *v;
}

constexpr const char* kNotifyKey = "notify";

void readNotify(const IniFile& ini, HealthSettings& s)
{
    const std::string raw = ini.readString(kHealthSection, kNotifyKey, "");
    std::string v(trimmed(raw));
    // Lower-cases ASCII letters only, independent of the locale, so "ON" and "Off" are understood.
    for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (v.empty()) return;
    if (v == "on" || v == "off") {
        s.notify = v == "on";
        return;
    }
    s.problems.push_back(problem(kNotifyKey, raw, "not on or off", s.notify ? "on" : "off"));
}

bool knownKey(const std::string& key)
{
    if (key == kNotifyKey) return true;
    for (const Key& k : kKeys)
        if (key == k.name) return true;
    return false;
}

// A pair whose watch and alarm levels are out of order cannot be judged by: both defaults.
void checkOrder(HealthSettings& s, double HealthSettings::*watch, double HealthSettings::*alarm, bool alarmAbove,
                const char* watchKey, const char* alarmKey)
{
    // Equal levels fail in both directions. With rst_watch = 60 and no rst_alarm, 50 is not above
    // 60, so both go back to 20 and 50, even though 60 was within its own range.
    const bool ok = alarmAbove ? s.*alarm > s.*watch : s.*alarm < s.*watch;
    if (ok) return;
    const HealthSettings d;
    // The text quotes the refused values, so it must be built before they are overwritten below.
    s.problems.push_back(std::string(kHealthConfigFile) + " [" + kHealthSection + "] " + alarmKey + " = " +
                         numberText(s.*alarm) + " is not " + (alarmAbove ? "above " : "under ") + watchKey + " = " +
                         numberText(s.*watch) + "; " + numberText(d.*watch) + " and " + numberText(d.*alarm) +
                         " are used");
    s.*watch = d.*watch;
    s.*alarm = d.*alarm;
}

}  // namespace

HealthSettings HealthSettings::read(const IniFile& ini)
{
    HealthSettings s;
    for (const Key& k : kKeys) readKey(ini, k, s);
    readNotify(ini, s);
    checkOrder(s, &HealthSettings::rstWatchPct, &HealthSettings::rstAlarmPct, true, "rst_watch", "rst_alarm");
    checkOrder(s, &HealthSettings::capWatchPct, &HealthSettings::capAlarmPct, false, "cap_watch", "cap_alarm");
    for (const auto& key : ini.keys(kHealthSection))
        if (!knownKey(key))
            s.problems.push_back(std::string(kHealthConfigFile) + " [" + kHealthSection + "] " + key +
                                 ": no such setting; ignored");
    return s;
}

HealthSettings HealthSettings::load(const std::filesystem::path& file) { return read(IniFile::load(file)); }

HealthSettings HealthSettings::load() { return load(programRoot() / kHealthConfigFile); }

bool HealthSettings::sameThresholds(const HealthSettings& o) const
{
    for (const Key& k : kKeys) {
        // The null check picks the member type of the row; following the pointer that is not set
        // would be undefined. Values are compared exactly, so the smallest difference counts.
        if (k.count && this->*(k.count) != o.*(k.count)) return false;
        if (k.real && this->*(k.real) != o.*(k.real)) return false;
    }
    return true;
}

}  // namespace bm::health
