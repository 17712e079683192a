#include "history/HistoryRecord.h"

#include <QJsonArray>

#include "protocol/DeviceValues.h"
#include "records/NegativeZero.h"

namespace bm {

namespace {

bool HasGroupValues(LogKind kind) { return kind == LogKind::Vol || kind == LogKind::Rst; }

double ValueNumber(LogKind kind, std::uint16_t w)
{
    switch (kind) {
    case LogKind::Vol: return w / 1000.0;
    case LogKind::Tmpr: return SignMagnitudeValue(w);
    default: return w;
    }
}

const char* ValuesKey(LogKind kind) { return HasGroupValues(kind) ? "cells" : "points"; }

QString ValuePointer(LogKind kind, qsizetype i)
{
    return QLatin1String("/") + QLatin1String(ValuesKey(kind)) + QLatin1String("/") + QString::number(i);
}

std::optional<std::uint16_t> ValueWord(LogKind kind, const QJsonObject& o, qsizetype i, const QJsonValue& v)
{
    switch (kind) {
    case LogKind::Vol: return JsonWord(v, 1000);
    case LogKind::Tmpr: {
        auto w = JsonSignMagnitudeWord(v);
        if (w == 0 && IsNegativeZero(o, ValuePointer(kind, i))) w = 0x8000;
        return w;
    }
    default: return JsonWord(v, 1);
    }
}

}  // namespace

bool IsMeasurementLog(LogKind kind)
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

std::size_t HistoryHeaderWords(LogKind kind)
{
    if (HasGroupValues(kind)) return 7;
    return kind == LogKind::GroupVI ? 5 : 3;
}

std::optional<HistoryRecord> DecodeHistoryRecord(LogKind kind, std::span<const std::uint16_t> words)
{
    const std::size_t header = HistoryHeaderWords(kind);
    if (!IsMeasurementLog(kind) || words.size() < header) return std::nullopt;
    HistoryRecord r;
    r.kind = kind;
    r.stamp = StampOfWords(words[0], words[1], words[2]);
    r.group.assign(words.begin() + 3, words.begin() + static_cast<std::ptrdiff_t>(header));
    // A group voltage/current slot may be longer than its five words: the rest is not a value.
    if (kind != LogKind::GroupVI) r.values.assign(words.begin() + static_cast<std::ptrdiff_t>(header), words.end());
    return r;
}

std::vector<HistoryRecord> DecodeHistoryRecords(LogKind kind, const std::vector<std::vector<std::uint16_t>>& rows)
{
    std::vector<HistoryRecord> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        if (auto r = DecodeHistoryRecord(kind, row)) out.push_back(std::move(*r));
    return out;
}

std::string HistoryValueText(LogKind kind, std::uint16_t word)
{
    switch (kind) {
    case LogKind::Vol: return MillivoltText(word);
    case LogKind::Tmpr: return SignMagnitudeText(word);
    default: return IntegerText(word);
    }
}

std::vector<std::string> HistoryRowTexts(const HistoryRecord& r)
{
    auto g = [&](std::size_t i) -> std::uint16_t { return i < r.group.size() ? r.group[i] : 0; };
    if (HasGroupValues(r.kind))
        return {StampText(r.stamp, kHistoryStampGap), TenthsText(g(0)), SignMagnitudeText(g(1)),
                SignMagnitudeText(g(2)), SignMagnitudeText(g(3))};
    if (r.kind == LogKind::GroupVI) return {StampTimeText(r.stamp), TenthsText(g(0)), SignMagnitudeText(g(1))};
    return {StampText(r.stamp, kHistoryStampGap)};
}

QJsonObject HistoryRecordJson(const HistoryRecord& r)
{
    auto g = [&](std::size_t i) -> std::uint16_t { return i < r.group.size() ? r.group[i] : 0; };
    QJsonObject o;
    o["date"] = QString::fromStdString(StampDateText(r.stamp));
    o["time"] = QString::fromStdString(StampTimeText(r.stamp));
    if (HasGroupValues(r.kind) || r.kind == LogKind::GroupVI) {
        o["voltage"] = g(0) / 10.0;
        PutSignMagnitude(o, QStringLiteral("current"), g(HasGroupValues(r.kind) ? 2 : 1));
    }
    if (HasGroupValues(r.kind)) {
        PutSignMagnitude(o, QStringLiteral("float_current"), g(1));
        PutSignMagnitude(o, QStringLiteral("ambient"), g(3));
    }
    if (r.kind != LogKind::GroupVI) {
        QJsonArray values;
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            values.append(ValueNumber(r.kind, r.values[i]));
            if (r.kind == LogKind::Tmpr && r.values[i] == 0x8000)
                NoteNegativeZero(o, ValuePointer(r.kind, static_cast<qsizetype>(i)));
        }
        o[ValuesKey(r.kind)] = values;
    }
    return o;
}

std::optional<HistoryRecord> HistoryRecordFromJson(LogKind kind, const QJsonObject& o)
{
    if (!IsMeasurementLog(kind)) return std::nullopt;
    HistoryRecord r;
    r.kind = kind;
    const auto stamp = ParseStampText(o["date"].toString().toStdString(), o["time"].toString().toStdString());
    if (!stamp) return std::nullopt;
    r.stamp = *stamp;
    if (HasGroupValues(kind)) {
        const auto gv = JsonWord(o["voltage"], 10);
        const auto fc = SignMagnitudeMember(o, QStringLiteral("float_current"));
        const auto cc = SignMagnitudeMember(o, QStringLiteral("current"));
        const auto amb = SignMagnitudeMember(o, QStringLiteral("ambient"));
        if (!gv || !fc || !cc || !amb) return std::nullopt;
        r.group = {*gv, *fc, *cc, *amb};
    } else if (kind == LogKind::GroupVI) {
        const auto gv = JsonWord(o["voltage"], 10);
        const auto cc = SignMagnitudeMember(o, QStringLiteral("current"));
        if (!gv || !cc) return std::nullopt;
        r.group = {*gv, *cc};
        return r;
    }
    const QJsonValue values = o[ValuesKey(kind)];
    if (!values.isArray()) return std::nullopt;
    const QJsonArray list = values.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto w = ValueWord(kind, o, i, list.at(i));
        if (!w) return std::nullopt;
        r.values.push_back(*w);
    }
    return r;
}

std::vector<TimedHistoryRecord> TimedRecords(const std::vector<HistoryRecord>& records)
{
    std::vector<TimedHistoryRecord> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        if (auto t = StampDateTime(r.stamp)) out.push_back({*t, HistoryRecordJson(r)});
        else out.push_back({QDateTime(), HistoryRecordJson(r), StampText(r.stamp, kHistoryStampGap)});
    }
    return out;
}

}  // namespace bm
