#pragma once
// One row of the alarm journal and the words it is listed and searched by.
#include <QDate>
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/HistoryKind.h"

namespace bm::journal {

enum class JournalState { Raised, Cleared, Unlinked, Linked };

// "raised", "cleared", "unlinked", "linked".
const char* stateName(JournalState s);
std::optional<JournalState> parseState(std::string_view name);
// The state as the alarm texts say it: "告警", "恢复"; link changes "连接失败", "连接成功".
const char* stateText(JournalState s);

// Link changes are kept with this bit and kind.
inline constexpr int kLinkBit = -1;
inline constexpr const char* kLinkKind = "通讯";

// A log kind of a group whose collection keeps failing is an alarm of its own: kind "采集", at
// the log kind's bit (kCollectBitBase + its place in store::kHistoryKinds: stored in the journal,
// so that order never changes), apart from the alarm word's bits and kLinkBit. It is raised
// and cleared like an alarm bit.
inline constexpr const char* kCollectKind = "采集";
inline constexpr int kCollectBitBase = 100;
int collectBit(store::HistoryKind kind);
// The log kind of a collection's bit; nullopt for any other bit.
std::optional<store::HistoryKind> collectKindOfBit(int bit);

// A cell whose health is no longer 正常 (关注 or 告警) is an alarm of its own: kind "健康", at
// bit kHealthBitBase + the cell's number (from 1; 0 for the group's own findings, such as its
// capacity test), apart from the alarm word's bits, kLinkBit and the collections' bits. It is
// raised when the cell leaves 正常, raised again when it changes between 关注 and 告警, and
// cleared when it returns to 正常.
inline constexpr const char* kHealthKind = "健康";
inline constexpr int kHealthBitBase = 1000;
int healthBit(int cell);
// The cell of a health alarm's bit (0: the group's own); nullopt for any other bit.
std::optional<int> healthCellOfBit(int bit);

// Which group a row is about, with the names it had then.
struct GroupRef {
    int tsId = 0;
    int groupId = 0;
    std::string station;
    std::string group;
};

struct JournalRow {
    std::int64_t id = 0;
    QDateTime time;  // local time, to the second
    GroupRef group;
    int bit = kLinkBit;
    std::string kind;   // the kind text of the alarm texts, "通讯", "采集" or "健康"
    JournalState state = JournalState::Raised;
    std::string text;   // as queued: 一号站-1#电池组 单体电压 告警
    std::string ackedBy;  // empty until acknowledged
    QDateTime ackedAt;    // invalid until acknowledged
    std::string note;

    bool acked() const { return ackedAt.isValid(); }
    // A raised alarm waits for a user; nothing else does.
    bool needsAck() const { return state == JournalState::Raised && !acked(); }
};

// The text of a link change: "<station>-<group> 通讯 连接失败|连接成功".
std::string linkText(const GroupRef& g, bool linked);

// The text of a collection alarm: "<station>-<group> 采集 <title> 连续失败|恢复", the title as
// the log's window calls it ("组压电流历史记录").
std::string collectText(const GroupRef& g, std::string_view title, bool failing);

// "yyyy-MM-ddTHH:mm:ss", the stored and printed form of a time (ISO 8601, local).
std::string timeText(const QDateTime& t);
QDateTime parseTimeText(std::string_view s);

}  // namespace bm::journal
