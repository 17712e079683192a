#pragma once
// The records of the five measurement logs as the history windows decode them, their text forms
// (the one place every window, report, sheet and `battctl history` takes them from), and their
// JSON form, which is also what the history store keeps.
#include <QDateTime>
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/DeviceStamp.h"
#include "protocol/LogAddressing.h"

namespace bm {

// Measurement stamps show four blanks: "09-04-17    08:30:05".
inline constexpr StampGap kHistoryStampGap = StampGap::Four;

// The five logs a measurement history walks.
bool isMeasurementLog(LogKind kind);

struct HistoryRecord {
    LogKind kind = LogKind::Vol;
    DeviceStamp stamp;
    // Cell voltage and resistance: group voltage (0.1 V), float-charge current, charge/discharge
    // current, ambient temperature (sign and magnitude, 0.1). Group voltage/current: group
    // voltage and current. Temperature and tie-bar records have none.
    std::vector<std::uint16_t> group;
    // One word per cell or point: mV, µΩ, sign-and-magnitude 0.1 °C or µΩ.
    std::vector<std::uint16_t> values;
    bool operator==(const HistoryRecord&) const = default;
};

// Registers before the values of a record of this kind (the group voltage/current record is
// all header).
std::size_t historyHeaderWords(LogKind kind);
// A record from the words read; nullopt when there are too few of them for the header.
std::optional<HistoryRecord> decodeHistoryRecord(LogKind kind, std::span<const std::uint16_t> words);
// Every row of a walk, in walk order; rows too short for a header are left out.
std::vector<HistoryRecord> decodeHistoryRecords(LogKind kind, const std::vector<std::vector<std::uint16_t>>& rows);

// A cell's or point's value: MillivoltText, SignMagnitudeText (temperatures) or IntegerText.
std::string historyValueText(LogKind kind, std::uint16_t word);
// The group texts of a record in grid order: cell voltage and resistance: stamp, group voltage
// (TenthsText), float-charge current, charge/discharge current, ambient temperature (each
// SignMagnitudeText); group voltage/current: time, group voltage, current; temperature and
// tie-bar: stamp.
std::vector<std::string> historyRowTexts(const HistoryRecord& r);

// The JSON object of a record: "date" and "time" as StampDateText and StampTimeText, values as numbers:
// cell voltage "cells" (V); resistance "cells" (µΩ); both also "voltage" (V), "float_current"
// (A), "current" (A), "ambient" (°C); group voltage/current "voltage" (V) and "current" (A);
// temperature and tie-bar "points" (°C, µΩ). A negative zero is a 0 listed in "negative_zero"
// (records/NegativeZero.h).
QJsonObject historyRecordJson(const HistoryRecord& r);
// The record back from its JSON object; nullopt when a member is missing or out of range.
std::optional<HistoryRecord> historyRecordFromJson(LogKind kind, const QJsonObject& o);

// A record handed on for keeping: its moment and its JSON object. When its words name no date,
// the time is not valid and `stamp` is the stamp as the walk shows it, which it is kept under.
struct TimedHistoryRecord {
    QDateTime time;
    QJsonObject record;
    std::string stamp{};
};
// Every record, in walk order.
std::vector<TimedHistoryRecord> timedRecordsOf(const std::vector<HistoryRecord>& records);

}  // namespace bm
