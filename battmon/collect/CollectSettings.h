#pragma once
// When each log kind is collected and how long its records are kept: section [Collect] of
// "Collect.ini" in the program root.
//
//   vol rst groupvi tmpr inter cap month event alarm
//             per kind: an interval ("6h", "30m", "1d", "1w"; 1m to 365d), "on" (its default
//             interval) or "off" (not collected). Defaults: groupvi 6h, event and alarm 1h, the
//             others 24h.
//   keep_<kind>  how long its kept records stay in History.db, counted by record time ("365d",
//             "2y", "12w", "48h"; at least 1d); "all" or empty keeps everything (the default).
//   quiet     a time of day with no collection, "22:00-06:00" (across midnight allowed; the end
//             not included); "none" or empty: none (the default).
//   failures  collections failing in a row before it is said (default 3; 1 to 1000).
//
// Units: m minutes, h hours, d days, w weeks, y 365 days. A value that is not understood keeps
// its default and adds one text to `problems` naming file, key, value and the default used; so
// does a key the section does not know. A missing file or key gives the defaults.
#include <QDateTime>
#include <QTime>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/HistoryKind.h"

namespace bm {
class IniFile;
}

namespace bm::collect {

using store::HistoryKind;

inline constexpr const char* kCollectConfigFile = "Collect.ini";
inline constexpr const char* kCollectSection = "Collect";
inline constexpr int kDefaultFailuresToSay = 3;
inline constexpr int kMaxFailuresToSay = 1000;
inline constexpr std::chrono::seconds kMinInterval{60};
inline constexpr std::chrono::seconds kMaxInterval{365 * 24 * 3600};
inline constexpr std::chrono::seconds kMinKeep{24 * 3600};

// "6h", "30m", "1d", "2w", "1y" (blanks and case aside) as seconds; nullopt for anything else,
// a zero count included.
std::optional<std::chrono::seconds> parseDuration(std::string_view text);
// The shortest of those forms for a duration (whole minutes): "6h", "90m", "365d".
std::string durationText(std::chrono::seconds d);

// A time of day without collection: [from, to) in minutes of the day; to < from runs across
// midnight. from == to is refused when read (nobody can tell "none" from "all day").
struct QuietWindow {
    int fromMinute = 0;
    int toMinute = 0;

    bool contains(QTime t) const;
    // "22:00-06:00".
    std::string text() const;
    bool operator==(const QuietWindow&) const = default;
};
// "22:00-06:00", "7:30 - 8:00"; nullopt for anything else.
std::optional<QuietWindow> parseQuietWindow(std::string_view text);

struct KindSchedule {
    bool collected = true;
    std::chrono::seconds interval{24 * 3600};
    std::optional<std::chrono::seconds> keep;  // none: everything is kept
};

struct CollectSettings {
    CollectSettings();

    std::optional<QuietWindow> quiet;
    int failures = kDefaultFailuresToSay;
    // Values and keys refused (each replaced by its default), one text each, for the global log.
    std::vector<std::string> problems;

    const KindSchedule& of(HistoryKind kind) const;
    KindSchedule& of(HistoryKind kind);
    static std::chrono::seconds defaultInterval(HistoryKind kind);

    static CollectSettings read(const IniFile& ini);
    static CollectSettings load(const std::filesystem::path& file);
    // "Collect.ini" of the program root.
    static CollectSettings load();

    bool isQuiet(const QDateTime& t) const { return quiet && quiet->contains(t.time()); }
    // When the kind may next be collected, given the time of its last collection (invalid:
    // never) and now: last + interval, now at the earliest, moved to the end of a quiet window
    // it falls into. A last collection later than now (the clock was set back) counts as due now.
    // nullopt for a kind not collected.
    std::optional<QDateTime> nextDue(HistoryKind kind, const QDateTime& last, const QDateTime& now) const;
    bool isDue(HistoryKind kind, const QDateTime& last, const QDateTime& now) const;

private:
    std::array<KindSchedule, std::size(store::kHistoryKinds)> kinds_;
};

}  // namespace bm::collect
