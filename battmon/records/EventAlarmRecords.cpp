/*
 * Converts event and alarm records between device words, structs, grid texts and JSON objects.
 * Decoding splits the packed flag and code bits, and encoding puts them back at the same places.
 * The JSON objects carry display texts beside the raw codes, and reading them back relies on the
 * codes, except for the stamp and the alarm's cell number, which exist as text only. A record does
 * not know its device family, so the caller passes the matching text table wherever texts are
 * made.
 */
#include "records/EventAlarmRecords.h"

#include "protocol/DeviceValues.h"

namespace bm {

namespace {

QString qText(const std::string& s) { return QString::fromStdString(s); }

std::optional<long> intMember(const QJsonObject& o, const char* key, long min, long max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range is tested first, since converting a double that does not fit a long is undefined.
    // The last test refuses fractions: 12.5 becomes 12 and no longer compares equal.
    if (d < min || d > max || d != static_cast<double>(static_cast<long>(d))) return std::nullopt;
    return static_cast<long>(d);
}

std::optional<bool> boolMember(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only a real JSON boolean passes; a 0 or 1 counts as missing.
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<DeviceStamp> stampMembers(const QJsonObject& o)
{
    const QJsonValue d = o.value("date"), t = o.value("time");
    if (!d.isString() || !t.isString()) return std::nullopt;
    return parseStampText(d.toString().toStdString(), t.toString().toStdString());
}

}  // namespace

std::optional<EventRecord> decodeEventRecord(std::span<const std::uint16_t> w)
{
    if (w.size() < kEventRecordWords) return std::nullopt;
    // Word 3 holds two flags and the code: 0xC012 gives ended, important and code 18. Bits 8 to 13
    // are dropped, and so are words beyond the fourth.
    return EventRecord{stampOfWords(w[0], w[1], w[2]), (w[3] & 0x8000) != 0, (w[3] & 0x4000) != 0, w[3] & 0xFF};
}

std::optional<AlarmRecord> decodeAlarmRecord(std::span<const std::uint16_t> w)
{
    if (w.size() < kAlarmRecordWords) return std::nullopt;
    // Word 3 = 0x0203 gives level 2 and kind 3. In word 5 only bit 15 and the low byte are kept.
    return AlarmRecord{stampOfWords(w[0], w[1], w[2]), w[3] >> 8, w[3] & 0xFF, w[4], (w[5] & 0x8000) != 0, w[5] & 0xFF, w[6]};
}

// Inverse of decodeEventRecord for codes 0 to 255. A larger code is cut to its low byte (300
// becomes 44), and bits 8 to 13 come out as zero even if the word once read had them set.
std::vector<std::uint16_t> encodeEventRecord(const EventRecord& r)
{
    const auto t = stampWords(r.time);
    return {t[0], t[1], t[2],
            static_cast<std::uint16_t>((r.ended ? 0x8000 : 0) | (r.important ? 0x4000 : 0) | (r.code & 0xFF))};
}

std::vector<std::uint16_t> encodeAlarmRecord(const AlarmRecord& r)
{
    const auto t = stampWords(r.time);
    // The masks keep level and kind within their own bytes; without them a kind above 255 would
    // spill into the level.
    return {t[0], t[1], t[2], static_cast<std::uint16_t>((r.level & 0xFF) << 8 | (r.kind & 0xFF)), r.cell,
            static_cast<std::uint16_t>((r.cleared ? 0x8000 : 0) | (r.content & 0xFF)), r.value};
}

// The order must match eventRowTexts: the second title stands over the event text, the third over
// its level.
std::vector<std::string> eventGridTitles() { return {"时间", "对象号", "事件类型"}; }
// Same order as alarmRowTexts; the two type columns hold the level and then the kind.
std::vector<std::string> alarmGridTitles() { return {"时间", "报警类型1", "报警类型2", "电池编号", "报警内容", "报警值"}; }

std::vector<std::string> eventRowTexts(const EventTextTable& table, const EventRecord& r)
{
    return {stampText(r.time, kRecordStampGap), EventText(table, r.code, r.ended), eventLevelText(r.important)};
}

std::vector<std::string> alarmRowTexts(const AlarmTextTable& table, const AlarmRecord& r)
{
    // The content code and the cleared flag go into both of the last two texts, as the flag can
    // change the value's form as well as the suffix.
    return {stampText(r.time, kRecordStampGap),
            alarmRecordLevelText(r.level),
            alarmRecordKindText(r.kind),
            threeDigitText(r.cell),
            AlarmContentText(table, r.content, r.cleared),
            AlarmValueText(table, r.content, r.value, r.cleared)};
}

RecordCellDrawing recordCellDrawingOf(int column, int row)
{
    if (column >= 1) return {};
    const bool oneLine = row <= 1;
    // Values follow the field order centred, wrapped, verticallyCentred, inset. Row 1 gives one
    // vertically centred line, row 2 wrapped text that is not centred.
    return {false, !oneLine, oneLine, 2};
}

QJsonObject eventRecordJson(const EventTextTable& table, const EventRecord& r)
{
    // eventRecordFromJson needs date, time, code, ended and important; text and level are for
    // display, so their wording can change without harm to stored records.
    return QJsonObject{{"date", qText(stampDateText(r.time))},
                       {"time", qText(stampTimeText(r.time))},
                       {"text", qText(EventText(table, r.code, r.ended))},
                       {"level", qText(eventLevelText(r.important))},
                       {"code", r.code},
                       {"ended", r.ended},
                       {"important", r.important}};
}

QJsonObject alarmRecordJson(const AlarmTextTable& table, const AlarmRecord& r)
{
    // The cell number has no numeric twin here, so the "cell" text must stay a plain decimal
    // number for alarmRecordFromJson to read it.
    return QJsonObject{{"date", qText(stampDateText(r.time))},
                       {"time", qText(stampTimeText(r.time))},
                       {"text", qText(AlarmValueText(table, r.content, r.value, r.cleared))},
                       {"level", qText(alarmRecordLevelText(r.level))},
                       {"kind", qText(alarmRecordKindText(r.kind))},
                       {"cell", qText(threeDigitText(r.cell))},
                       {"content", qText(AlarmContentText(table, r.content, r.cleared))},
                       {"cleared", r.cleared},
                       {"level_code", r.level},
                       {"kind_code", r.kind},
                       {"content_code", r.content},
                       {"value", r.value}};
}

std::optional<EventRecord> eventRecordFromJson(const QJsonObject& o)
{
    const auto time = stampMembers(o);
    const auto code = intMember(o, "code", 0, 255);
    const auto ended = boolMember(o, "ended");
    const auto important = boolMember(o, "important");
    if (!time || !code || !ended || !important) return std::nullopt;
    return EventRecord{*time, *ended, *important, static_cast<int>(*code)};
}

std::optional<AlarmRecord> alarmRecordFromJson(const QJsonObject& o)
{
    const auto time = stampMembers(o);
    const auto level = intMember(o, "level_code", 0, 255);
    const auto kind = intMember(o, "kind_code", 0, 255);
    const auto content = intMember(o, "content_code", 0, 255);
    const auto value = intMember(o, "value", 0, 0xFFFF);
    const auto cleared = boolMember(o, "cleared");
    const QJsonValue cellText = o.value("cell");
    if (!time || !level || !kind || !content || !value || !cleared || !cellText.isString()) return std::nullopt;
    bool ok = false;
    // Base 10 is given explicitly so that leading zeros are harmless: "012" reads as 12, not as
    // octal.
    const uint cell = cellText.toString().toUInt(&ok, 10);
    // Checked before the cast below, which would turn 65537 into cell 1.
    if (!ok || cell > 0xFFFF) return std::nullopt;
    return AlarmRecord{*time, static_cast<int>(*level), static_cast<int>(*kind), static_cast<std::uint16_t>(cell), *cleared,
                       static_cast<int>(*content), static_cast<std::uint16_t>(*value)};
}

}  // namespace bm
