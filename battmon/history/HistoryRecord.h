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

#include "protocol/LogAddressing.h"

namespace bm {

// Three registers: year within the century and month, day and hour, minute and second.
struct HistoryStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const HistoryStamp&) const = default;
};
HistoryStamp StampOfWords(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2);
std::string HistoryDateText(const HistoryStamp& s);   // "09-04-17"
std::string HistoryTimeText(const HistoryStamp& s);   // "08:30:05"
std::string HistoryStampText(const HistoryStamp& s);  // "09-04-17    08:30:05" (four blanks)
// The moment a record was taken (years of this century); nullopt when the words are no date.
std::optional<QDateTime> HistoryRecordTime(const HistoryStamp& s);

// The five logs a measurement history walks.
bool IsMeasurementLog(LogKind kind);

struct HistoryRecord {
    LogKind kind = LogKind::Vol;
    HistoryStamp stamp;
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
std::size_t HistoryHeaderWords(LogKind kind);
// A record from the words read; nullopt when there are too few of them for the header.
std::optional<HistoryRecord> DecodeHistoryRecord(LogKind kind, std::span<const std::uint16_t> words);
// Every row of a walk, in walk order; rows too short for a header are left out.
std::vector<HistoryRecord> DecodeHistoryRecords(LogKind kind, const std::vector<std::vector<std::uint16_t>>& rows);

// Value texts.
std::string DeciText(std::uint16_t tenths);              // "%.1f" of value / 10 (group voltage)
std::string SignedDeciText(std::uint16_t word);          // "%.1f" of magnitude / 10, "-" when bit 15
std::string HistoryValueText(LogKind kind, std::uint16_t word);  // a cell's or point's value
// The group texts of a record in grid order: cell voltage and resistance: stamp, group voltage,
// float-charge current, charge/discharge current, ambient temperature; group voltage/current:
// time, group voltage, current; temperature and tie-bar: stamp.
std::vector<std::string> HistoryRowTexts(const HistoryRecord& r);

// The JSON object of a record: "date" and "time" in the texts above, values as numbers:
// cell voltage "cells" (V); resistance "cells" (µΩ); both also "voltage" (V), "float_current"
// (A), "current" (A), "ambient" (°C); group voltage/current "voltage" (V) and "current" (A);
// temperature and tie-bar "points" (°C, µΩ). A negative zero is a 0 listed in "negative_zero"
// (records/NegativeZero.h).
QJsonObject HistoryRecordJson(const HistoryRecord& r);
// The record back from its JSON object; nullopt when a member is missing or out of range.
std::optional<HistoryRecord> HistoryRecordFromJson(LogKind kind, const QJsonObject& o);

// A record handed on for keeping: its moment and its JSON object. When its words name no date,
// the time is not valid and `stamp` is the stamp as the walk shows it, which it is kept under.
struct TimedHistoryRecord {
    QDateTime time;
    QJsonObject record;
    std::string stamp{};
};
// Every record, in walk order.
std::vector<TimedHistoryRecord> TimedRecords(const std::vector<HistoryRecord>& records);

}  // namespace bm
