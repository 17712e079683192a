/*
 * Turns the register words of a measurement record into a HistoryRecord, and that record into
 * display texts or a JSON object that can be read back. Group and value words stay raw in the
 * record; scaling is applied when a text or a number is made. The JSON reader therefore has to
 * undo the same scales that the JSON writer applied, and both sides share the array key and the
 * pointer that marks a negative zero.
 */
#include "history/HistoryRecord.h"

#include <QJsonArray>

#include "protocol/DeviceValues.h"
#include "records/NegativeZero.h"

namespace bm {

namespace {

bool hasGroupValues(LogKind kind) { return kind == LogKind::Vol || kind == LogKind::Rst; }

// The number written to JSON: a cell voltage word of 2235 becomes 2.235, while resistance words
// pass through unscaled. valueWord has to apply the inverse factor, so the two switches change
// together.
double valueNumber(LogKind kind, std::uint16_t w)
{
    switch (kind) {
    case LogKind::Vol: return w / 1000.0;
    case LogKind::Tmpr: return signMagnitudeValue(w);
    default: return w;
    }
}

const char* valuesKey(LogKind kind) { return hasGroupValues(kind) ? "cells" : "points"; }

// The index is zero-based, so the fourth cell of a voltage record is "/cells/3". Writer and reader
// must build the same string, or a noted negative zero is not found again.
QString valuePointer(LogKind kind, qsizetype i)
{
    return QLatin1String("/") + QLatin1String(valuesKey(kind)) + QLatin1String("/") + QString::number(i);
}

std::optional<std::uint16_t> valueWord(LogKind kind, const QJsonObject& o, qsizetype i, const QJsonValue& v)
{
    switch (kind) {
    case LogKind::Vol: return jsonWord(v, 1000);
    case LogKind::Tmpr: {
        auto w = jsonSignMagnitudeWord(v);
        // An empty optional does not compare equal to 0, so a rejected number stays rejected here.
        // For an accepted 0, the note in the record's object decides whether the word was 0x0000
        // or 0x8000.
        if (w == 0 && isNegativeZero(o, valuePointer(kind, i))) w = 0x8000;
        return w;
    }
    default: return jsonWord(v, 1);
    }
}

}  // namespace

bool isMeasurementLog(LogKind kind)
{
    switch (kind) {
    case LogKind::Vol:
    case LogKind::Rst:
    case LogKind::GroupVI:
    case LogKind::Tmpr:
    case LogKind::Inter: return true;
    default: return false;
    }
}

// Seven is three stamp words plus four group words, five is three plus two, and three is the stamp
// alone. Kinds that are not measurement logs also get 3, so this result does not tell whether a
// kind can be decoded.
std::size_t historyHeaderWords(LogKind kind)
{
    if (hasGroupValues(kind)) return 7;
    return kind == LogKind::GroupVI ? 5 : 3;
}

std::optional<HistoryRecord> decodeHistoryRecord(LogKind kind, std::span<const std::uint16_t> words)
{
    const std::size_t header = historyHeaderWords(kind);
    // The length has to be checked before words[0] to words[2] and the group range are touched. A
    // row of exactly the header length passes and gives a record without values.
    if (!isMeasurementLog(kind) || words.size() < header) return std::nullopt;
    HistoryRecord r;
    r.kind = kind;
    r.stamp = stampOfWords(words[0], words[1], words[2]);
    r.group.assign(words.begin() + 3, words.begin() + static_cast<std::ptrdiff_t>(header));
    // A group voltage/current slot may be longer than its five words: the rest is not a value.
    if (kind != LogKind::GroupVI) r.values.assign(words.begin() + static_cast<std::ptrdiff_t>(header), words.end());
    return r;
}

std::vector<HistoryRecord> decodeHistoryRecords(LogKind kind, const std::vector<std::vector<std::uint16_t>>& rows)
{
    std::vector<HistoryRecord> out;
    out.reserve(rows.size());
    // A row left out moves the later ones up, so an index in the result need not be the row's
    // index in the walk.
    for (const auto& row : rows)
        if (auto r = decodeHistoryRecord(kind, row)) out.push_back(std::move(*r));
    return out;
}

std::string historyValueText(LogKind kind, std::uint16_t word)
{
    switch (kind) {
    case LogKind::Vol: return millivoltText(word);
    case LogKind::Tmpr: return signMagnitudeText(word);
    default: return integerText(word);
    }
}

// The number of texts depends on the kind alone: five, three or one. A group word that is absent
// reads as 0 instead of shortening the row, and HistoryView::fillLower relies on getting three
// texts for a group voltage/current record.
std::vector<std::string> historyRowTexts(const HistoryRecord& r)
{
    auto g = [&](std::size_t i) -> std::uint16_t { return i < r.group.size() ? r.group[i] : 0; };
    if (hasGroupValues(r.kind))
        return {stampText(r.stamp, kHistoryStampGap), tenthsText(g(0)), signMagnitudeText(g(1)),
                signMagnitudeText(g(2)), signMagnitudeText(g(3))};
    if (r.kind == LogKind::GroupVI) return {stampTimeText(r.stamp), tenthsText(g(0)), signMagnitudeText(g(1))};
    return {stampText(r.stamp, kHistoryStampGap)};
}

QJsonObject historyRecordJson(const HistoryRecord& r)
{
    auto g = [&](std::size_t i) -> std::uint16_t { return i < r.group.size() ? r.group[i] : 0; };
    QJsonObject o;
    o["date"] = QString::fromStdString(stampDateText(r.stamp));
    o["time"] = QString::fromStdString(stampTimeText(r.stamp));
    if (hasGroupValues(r.kind) || r.kind == LogKind::GroupVI) {
        o["voltage"] = g(0) / 10.0;
        // The charge/discharge current is the third group word of a cell record but the second of
        // a group voltage/current record.
        putSignMagnitude(o, QStringLiteral("current"), g(hasGroupValues(r.kind) ? 2 : 1));
    }
    if (hasGroupValues(r.kind)) {
        putSignMagnitude(o, QStringLiteral("float_current"), g(1));
        putSignMagnitude(o, QStringLiteral("ambient"), g(3));
    }
    if (r.kind != LogKind::GroupVI) {
        QJsonArray values;
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            values.append(valueNumber(r.kind, r.values[i]));
            // 0x8000 is the sign bit with no magnitude, and its number equals that of 0x0000. The
            // note keeps the two words apart when the record is read back.
            if (r.kind == LogKind::Tmpr && r.values[i] == 0x8000)
                noteNegativeZero(o, valuePointer(r.kind, static_cast<qsizetype>(i)));
        }
        o[valuesKey(r.kind)] = values;
    }
    return o;
}

std::optional<HistoryRecord> historyRecordFromJson(LogKind kind, const QJsonObject& o)
{
    if (!isMeasurementLog(kind)) return std::nullopt;
    HistoryRecord r;
    r.kind = kind;
    const auto stamp = parseStampText(o["date"].toString().toStdString(), o["time"].toString().toStdString());
    if (!stamp) return std::nullopt;
    r.stamp = *stamp;
    if (hasGroupValues(kind)) {
        const auto gv = jsonWord(o["voltage"], 10);
        const auto fc = signMagnitudeMember(o, QStringLiteral("float_current"));
        const auto cc = signMagnitudeMember(o, QStringLiteral("current"));
        const auto amb = signMagnitudeMember(o, QStringLiteral("ambient"));
        if (!gv || !fc || !cc || !amb) return std::nullopt;
        // This order must match the one decodeHistoryRecord copies from the registers, since the
        // texts and the JSON pick group words by index.
        r.group = {*gv, *fc, *cc, *amb};
    } else if (kind == LogKind::GroupVI) {
        const auto gv = jsonWord(o["voltage"], 10);
        const auto cc = signMagnitudeMember(o, QStringLiteral("current"));
        if (!gv || !cc) return std::nullopt;
        r.group = {*gv, *cc};
        return r;
    }
    const QJsonValue values = o[valuesKey(kind)];
    if (!values.isArray()) return std::nullopt;
    const QJsonArray list = values.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto w = valueWord(kind, o, i, list.at(i));
        // One bad value rejects the whole record; skipping it would shift the later values to the
        // wrong cell numbers.
        if (!w) return std::nullopt;
        r.values.push_back(*w);
    }
    return r;
}

std::vector<TimedHistoryRecord> timedRecordsOf(const std::vector<HistoryRecord>& records)
{
    std::vector<TimedHistoryRecord> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        // Both branches add an entry, so the result lines up with the input index by index.
        if (auto t = stampDateTime(r.stamp)) out.push_back({*t, historyRecordJson(r)});
        else out.push_back({QDateTime(), historyRecordJson(r), stampText(r.stamp, kHistoryStampGap)});
    }
    return out;
}

}  // namespace bm
