/*
 * Turns the text of one INI section into a CollectSettings and works out from it when a kind may
 * next be collected. read() begins with an object whose constructor has put in the defaults; the
 * readers then change a field only for a value they accept, so a refused one leaves the default
 * standing and adds a line to problems. Values are parsed from a trimmed, lower-cased copy, while
 * the messages quote the text as it was read. nextDue() joins a kind's schedule with the quiet
 * window, and isDue() is derived from it, so the two agree.
 */
#include "collect/CollectSettings.h"

#include <algorithm>
#include <cstdio>

#include "platform/Ini.h"
#include "platform/ProgramRoot.h"

namespace bm::collect {

namespace {

using namespace std::chrono_literals;

constexpr const char* kKeepPrefix = "keep_";

// Folds ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// unchanged. Text of nothing but spaces and tabs gives an empty string, which the readers treat
// like a key that is not set.
std::string lowerTrimmed(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t");
    // substr() with npos as its start would throw, so blank text has to leave here.
    if (b == std::string_view::npos) return {};
    s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The position is also the kind's slot in kinds_. For a kind not in the list std::find gives the
// end, hence the list's length, and both of() overloads test for that before they index.
std::size_t indexOf(HistoryKind kind)
{
    const auto* at = std::find(std::begin(store::kHistoryKinds), std::end(store::kHistoryKinds), kind);
    return static_cast<std::size_t>(at - std::begin(store::kHistoryKinds));
}

// "HH:MM" (or "H:MM") as minutes of the day; -1 for anything else.
int minuteOfDay(std::string_view s)
{
    const auto colon = s.find(':');
    // One or two digits before the colon, exactly two after: "7:30" has its colon at 1 and size 4
    // and passes, "7:3" does not. The fixed lengths also keep h and m below 100.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || s.size() != colon + 3) return -1;
    int h = 0, m = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        h = h * 10 + (s[i] - '0');
    }
    for (std::size_t i = colon + 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        m = m * 10 + (s[i] - '0');
    }
    // "24:00" is refused, so a window up to midnight ends in 00:00: 22:00-00:00 becomes 1320 and
    // 0, which contains() treats as running across midnight.
    if (h > 23 || m > 59) return -1;
    return h * 60 + m;
}

std::string problem(const std::string& key, const std::string& value, const std::string& expected,
                    const std::string& used)
{
    return std::string(kCollectConfigFile) + " [" + kCollectSection + "] " + key + " = \"" + value + "\": " +
           expected + "; " + used + " is used";
}

void readKind(const IniFile& ini, HistoryKind kind, CollectSettings& s)
{
    const std::string key = store::historyKindName(kind);
    KindSchedule& k = s.of(kind);
    const std::string raw = ini.readString(kCollectSection, key, "");
    const std::string v = lowerTrimmed(raw);
    if (v.empty() || v == "on" || v == "yes" || v == "true") return;
    // A bare "0" has to be caught here: parseDuration() refuses a zero count, and the kind would
    // stay collected.
    if (v == "off" || v == "no" || v == "false" || v == "0") {
        k.collected = false;
        return;
    }
    const auto d = parseDuration(v);
    if (!d || *d < kMinInterval || *d > kMaxInterval) {
        // Nothing has been assigned yet, so k.interval is still the default that the message
        // names.
        s.problems.push_back(problem(key, raw, "not an interval from 1m to 365d (30m, 6h, 1d, 1w), on or off",
                                     durationText(k.interval)));
        return;
    }
    k.interval = *d;
}

void readKeep(const IniFile& ini, HistoryKind kind, CollectSettings& s)
{
    const std::string key = std::string(kKeepPrefix) + store::historyKindName(kind);
    const std::string raw = ini.readString(kCollectSection, key, "");
    const std::string v = lowerTrimmed(raw);
    if (v.empty() || v == "all" || v == "forever") return;
    const auto d = parseDuration(v);
    if (!d || *d < kMinKeep) {
        // "6m" is six minutes here, never six months: refused rather than read otherwise.
        s.problems.push_back(problem(key, raw, "not a time of at least 1d (90d, 12w, 2y) or all", "all"));
        return;
    }
    s.of(kind).keep = *d;
}

bool knownKey(const std::string& key)
{
    if (key == "quiet" || key == "failures") return true;
    std::string_view name = key;
    // rfind() from position 0 can match only at the start, which makes it a prefix test. What is
    // left must name a kind, so "vol" and "keep_vol" pass the same lookup.
    if (name.rfind(kKeepPrefix, 0) == 0) name.remove_prefix(std::char_traits<char>::length(kKeepPrefix));
    return store::historyKindFromName(name).has_value();
}

}  // namespace

std::optional<std::chrono::seconds> parseDuration(std::string_view text)
{
    const std::string s = lowerTrimmed(text);
    std::size_t i = 0;
    std::int64_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (i >= 7) return std::nullopt;  // beyond any sensible time, and far from overflow
        n = n * 10 + (s[i] - '0');
        ++i;
    }
    if (i == 0 || n == 0) return std::nullopt;
    while (i < s.size() && s[i] == ' ') ++i;
    // Exactly one character must be left for the unit: "6" leaves none and "6hours" five, and both
    // are refused. It also makes sure that s[i] exists below.
    if (i + 1 != s.size()) return std::nullopt;
    std::int64_t unit = 0;
    switch (s[i]) {
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 24 * 3600; break;
    case 'w': unit = 7 * 24 * 3600; break;
    case 'y': unit = 365 * 24 * 3600; break;
    default: return std::nullopt;
    }
    // "6h" gives 6 * 3600 = 21600. At most seven digits get here, so the largest product, 9999999
    // * 31536000, is about 3.2e14 and fits in 64 bits.
    return std::chrono::seconds(n * unit);
}

// Takes days if they divide evenly, then hours, then minutes: 5400 s is 90 minutes and stays
// "90m", one week becomes "7d". Seconds beyond a whole minute are dropped.
std::string durationText(std::chrono::seconds d)
{
    const std::int64_t minutes = d.count() / 60;
    if (minutes > 0 && minutes % (24 * 60) == 0) return std::to_string(minutes / (24 * 60)) + "d";
    if (minutes > 0 && minutes % 60 == 0) return std::to_string(minutes / 60) + "h";
    return std::to_string(minutes) + "m";
}

bool QuietWindow::contains(QTime t) const
{
    // hour() and minute() of an invalid time are -1, which would make m -61 and put it inside a
    // window across midnight.
    if (!t.isValid()) return false;
    const int m = t.hour() * 60 + t.minute();
    // For 22:00-06:00 (1320 and 360) the second test takes 23:30 (1410) and 05:59 (359) but not
    // 06:00 (360). Equal ends would also fall to that test and match every minute.
    if (fromMinute < toMinute) return m >= fromMinute && m < toMinute;
    return m >= fromMinute || m < toMinute;  // across midnight
}

std::string QuietWindow::text() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d-%02d:%02d", fromMinute / 60 % 100, fromMinute % 60,
                  toMinute / 60 % 100, toMinute % 60);
    return buf;
}

std::optional<QuietWindow> parseQuietWindow(std::string_view text)
{
    const std::string s = lowerTrimmed(text);
    const auto dash = s.find('-');
    if (dash == std::string::npos) return std::nullopt;
    // Each half is trimmed again, which allows blanks around the dash. A second dash ends up in
    // this or the next half's text and fails as a time.
    const int from = minuteOfDay(lowerTrimmed(std::string_view(s).substr(0, dash)));
    const int to = minuteOfDay(lowerTrimmed(std::string_view(s).substr(dash + 1)));
    if (from < 0 || to < 0 || from == to) return std::nullopt;
    return QuietWindow{from, to};
}

CollectSettings::CollectSettings()
{
    // KindSchedule starts at 24 hours whatever the kind, so the kinds that differ get their
    // interval here, before any value is read.
    for (HistoryKind k : store::kHistoryKinds) of(k).interval = defaultInterval(k);
}

std::chrono::seconds CollectSettings::defaultInterval(HistoryKind kind)
{
    switch (kind) {
    case HistoryKind::GroupVi: return 6h;
    case HistoryKind::Event:
    case HistoryKind::Alarm: return 1h;
    default: return 24h;
    }
}

const KindSchedule& CollectSettings::of(HistoryKind kind) const
{
    // A kind outside the list reads as not collected, so nextDue() gives nullopt for it. It is
    // static because a reference to it is returned.
    static const KindSchedule notCollected{false, 24h, std::nullopt};
    const std::size_t i = indexOf(kind);
    return i < kinds_.size() ? kinds_[i] : notCollected;
}

KindSchedule& CollectSettings::of(HistoryKind kind)
{
    const std::size_t i = indexOf(kind);
    if (i < kinds_.size()) return kinds_[i];
    // Not a kind: a scratch schedule, never read back as one.
    thread_local KindSchedule scratch;
    // Set anew on each call, since an earlier caller may have written through the reference it was
    // given.
    scratch = KindSchedule{false, 24h, std::nullopt};
    return scratch;
}

CollectSettings CollectSettings::read(const IniFile& ini)
{
    CollectSettings s;
    for (HistoryKind k : store::kHistoryKinds) {
        readKind(ini, k, s);
        readKeep(ini, k, s);
    }

    const std::string quietRaw = ini.readString(kCollectSection, "quiet", "");
    const std::string quiet = lowerTrimmed(quietRaw);
    if (!quiet.empty() && quiet != "none" && quiet != "off") {
        // A failed parse can be assigned directly: nullopt is the default too.
        s.quiet = parseQuietWindow(quiet);
        if (!s.quiet)
            s.problems.push_back(problem("quiet", quietRaw,
                                         "not a time of day such as 22:00-06:00 (begin and end differ), or none",
                                         "none"));
    }

    const std::string failRaw = ini.readString(kCollectSection, "failures", "");
    if (!lowerTrimmed(failRaw).empty()) {
        // Parsed into a local, so that 0 or 1001 is refused before it can reach s.failures.
        int n = 0;
        if (parseIniInteger(failRaw, n) && n >= 1 && n <= kMaxFailuresToSay)
            s.failures = n;
        else
            s.problems.push_back(problem("failures", failRaw,
                                         "not a number from 1 to " + std::to_string(kMaxFailuresToSay),
                                         std::to_string(kDefaultFailuresToSay)));
    }

    // The lookups above go by name and can't see a misspelt key, whose setting would just keep its
    // default; going through the keys present brings it to light.
    for (const auto& key : ini.keys(kCollectSection))
        if (!knownKey(key))
            s.problems.push_back(std::string(kCollectConfigFile) + " [" + kCollectSection + "] " + key +
                                 ": no such setting; ignored");
    return s;
}

CollectSettings CollectSettings::load(const std::filesystem::path& file) { return read(IniFile::load(file)); }

CollectSettings CollectSettings::load() { return load(programRoot() / kCollectConfigFile); }

std::optional<QDateTime> CollectSettings::nextDue(HistoryKind kind, const QDateTime& last, const QDateTime& now) const
{
    const KindSchedule& k = of(kind);
    if (!k.collected) return std::nullopt;
    QDateTime t = now;
    if (last.isValid() && last <= now) {
        const QDateTime after = last.addSecs(k.interval.count());
        if (after > now) t = after;
    }
    // isQuiet() is true only when quiet holds a window, so it can be dereferenced below. The
    // window's end is outside it, so one move is enough.
    if (isQuiet(t)) {
        const int minute = t.time().hour() * 60 + t.time().minute();
        QDateTime end = t;
        // setTime() keeps the date. With 22:00-06:00, a time of 02:00 moves to 06:00 of the same
        // day; 22:30 (1350, not below 1320) needs the extra day, or the result would lie in the
        // past.
        end.setTime(QTime(quiet->toMinute / 60, quiet->toMinute % 60));
        // Across midnight, a time after the beginning ends on the next day.
        if (quiet->fromMinute > quiet->toMinute && minute >= quiet->fromMinute) end = end.addDays(1);
        t = end;
    }
    return t;
}

bool CollectSettings::isDue(HistoryKind kind, const QDateTime& last, const QDateTime& now) const
{
    const auto due = nextDue(kind, last, now);
    // During a quiet window nextDue() gives its end, which is later than now, so a kind whose
    // interval is over still has to wait.
    return due && *due <= now;
}

}  // namespace bm::collect
