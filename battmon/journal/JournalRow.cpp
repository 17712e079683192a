/*
 * Converts the journal's states, alarm bits and times to and from their stored forms, and builds
 * the link and collection texts. The bit numbers share one range: the link at -1, collections from
 * 100, health from 1000.
 */
#include "journal/JournalRow.h"

#include <iterator>

#include "store/StoreTime.h"

namespace bm::journal {

const char* stateName(JournalState s)
{
    switch (s) {
    case JournalState::Raised: return "raised";
    case JournalState::Cleared: return "cleared";
    case JournalState::Unlinked: return "unlinked";
    case JournalState::Linked: return "linked";
    }
    return "raised";
}

// Compares with stateName() itself, so the two directions cannot drift apart; the match is exact,
// including case.
std::optional<JournalState> parseState(std::string_view name)
{
    for (auto s : {JournalState::Raised, JournalState::Cleared, JournalState::Unlinked, JournalState::Linked})
        if (name == stateName(s)) return s;
    return std::nullopt;
}

const char* stateText(JournalState s)
{
    switch (s) {
    case JournalState::Raised: return "告警";
    case JournalState::Cleared: return "恢复";
    case JournalState::Unlinked: return "连接失败";
    case JournalState::Linked: return "连接成功";
    }
    return "";
}

std::string linkText(const GroupRef& g, bool linked)
{
    return g.station + "-" + g.group + " " + kLinkKind + " " +
           stateText(linked ? JournalState::Linked : JournalState::Unlinked);
}

// The third kind in the list gives 102, and collectKindOfBit(102) gives that kind back.
int collectBit(store::HistoryKind kind)
{
    int place = 0;
    for (auto k : store::kHistoryKinds) {
        if (k == kind) break;
        ++place;
    }
    return kCollectBitBase + place;
}

std::optional<store::HistoryKind> collectKindOfBit(int bit)
{
    const int place = bit - kCollectBitBase;
    // The lower bound turns away alarm word bits and the link's -1, the upper one health bits:
    // 1005 would be place 905.
    if (place < 0 || place >= static_cast<int>(std::size(store::kHistoryKinds))) return std::nullopt;
    return store::kHistoryKinds[place];
}

int healthBit(int cell) { return kHealthBitBase + cell; }

std::optional<int> healthCellOfBit(int bit)
{
    // There is no upper limit: 1012 is cell 12.
    if (bit < kHealthBitBase) return std::nullopt;
    return bit - kHealthBitBase;
}

std::string collectText(const GroupRef& g, std::string_view title, bool failing)
{
    return g.station + "-" + g.group + " " + kCollectKind + " " + std::string(title) + " " +
           (failing ? "连续失败" : stateText(JournalState::Cleared));
}

std::string timeText(const QDateTime& t)
{
    // Empty text stands for an invalid time, and parseTimeText() turns it back into one.
    if (!t.isValid()) return {};
    return store::storeTimeText(t);
}

QDateTime parseTimeText(std::string_view s)
{
    // The length is checked first, so every fixed position read here and below exists.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return {};
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    const QTime t(num(11, 2), num(14, 2), num(17, 2));
    // Well-formed digits can still name no real time, such as 2024-02-30 or 25:00:00.
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t);
}

}  // namespace bm::journal
