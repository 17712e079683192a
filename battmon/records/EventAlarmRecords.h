#pragma once
// Event and alarm records: decoding, the texts of their grid rows, how the grid cells are
// drawn, and the JSON form of each record.
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/EventAlarmTexts.h"
#include "protocol/DeviceStamp.h"

namespace bm {

inline constexpr const char* kEventTitle = "事件顺序记录";
inline constexpr const char* kAlarmTitle = "报警记录";
inline constexpr std::size_t kEventRecordWords = 4;
inline constexpr std::size_t kAlarmRecordWords = 7;
// Event and alarm stamps show one blank: "09-04-17 08:30:05".
inline constexpr StampGap kRecordStampGap = StampGap::One;

struct EventRecord {
    DeviceStamp time;
    bool ended = false;      // bit 15: a recovery or an end
    bool important = false;  // bit 14
    int code = 0;            // bits 0-7
    bool operator==(const EventRecord&) const = default;
};

struct AlarmRecord {
    DeviceStamp time;
    int level = 0;  // word 3 high byte
    int kind = 0;   // word 3 low byte
    std::uint16_t cell = 0;
    bool cleared = false;  // word 5 bit 15
    int content = 0;       // word 5 bits 0-7
    std::uint16_t value = 0;
    bool operator==(const AlarmRecord&) const = default;
};

// nullopt when the record is shorter than its 4 or 7 words.
std::optional<EventRecord> decodeEventRecord(std::span<const std::uint16_t> words);
std::optional<AlarmRecord> decodeAlarmRecord(std::span<const std::uint16_t> words);
std::vector<std::uint16_t> encodeEventRecord(const EventRecord& r);
std::vector<std::uint16_t> encodeAlarmRecord(const AlarmRecord& r);

// Header texts of columns 1 and up.
std::vector<std::string> eventGridTitles();  // "时间", "对象号", "事件类型"
std::vector<std::string> alarmGridTitles();  // "时间", "报警类型1", "报警类型2", "电池编号", "报警内容", "报警值"

// The texts of columns 1 and up of a record's row: time, event text, level.
std::vector<std::string> eventRowTexts(const EventTextTable& table, const EventRecord& r);
// Time, level, kind, cell number, content, value.
std::vector<std::string> alarmRowTexts(const AlarmTextTable& table, const AlarmRecord& r);

// How a cell of either grid is drawn: inside a rectangle shrunk by 2 pixels, columns 1 and up
// on one line centred both ways, column 0 left-aligned and wrapped (its rows 0 and 1 on one
// line, centred vertically).
struct RecordCellDrawing {
    bool centred = true;
    bool wrapped = false;
    bool verticallyCentred = true;
    int inset = 2;
};
RecordCellDrawing recordCellDrawingOf(int column, int row);

// {"date", "time", "text" (the event text), "level", "code", "ended", "important"}.
QJsonObject eventRecordJson(const EventTextTable& table, const EventRecord& r);
// {"date", "time", "text" (the value as shown), "level", "kind", "cell", "content", "cleared",
//  and the codes: "level_code", "kind_code", "content_code", "value"}.
QJsonObject alarmRecordJson(const AlarmTextTable& table, const AlarmRecord& r);
// Records back from their codes; nullopt when a member is missing or out of range.
std::optional<EventRecord> eventRecordFromJson(const QJsonObject& o);
std::optional<AlarmRecord> alarmRecordFromJson(const QJsonObject& o);

}  // namespace bm
