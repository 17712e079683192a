#include "history/HistoryRecord.h"

#include <QJsonArray>

#include <cmath>
#include <cstdio>

#include "realtime/RealtimeReading.h"
#include "records/NegativeZero.h"
#include "realtime/RealtimeText.h"

namespace bm {

namespace {

std::string Two(int a, int b, int c, char sep)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d%c%.2d%c%.2d", a, sep, b, sep, c);
    return buf;
}

bool HasGroupValues(LogKind kind) { return kind == LogKind::Vol || kind == LogKind::Rst; }

// "yy-mm-dd" or "hh:mm:ss" back into its three numbers.
bool ParseThree(const QString& text, QChar sep, int& a, int& b, int& c)
{
    const QStringList parts = text.split(sep);
    if (parts.size() != 3) return false;
    bool ok[3] = {false, false, false};
    a = parts[0].toInt(&ok[0]);
    b = parts[1].toInt(&ok[1]);
    c = parts[2].toInt(&ok[2]);
    return ok[0] && ok[1] && ok[2] && a >= 0 && a <= 255 && b >= 0 && b <= 255 && c >= 0 && c <= 255;
}

// A JSON number scaled to an unsigned word; nullopt when it is no number or does not fit.
std::optional<std::uint16_t> Unsigned(const QJsonValue& v, double scale)
{
    if (!v.isDouble()) return std::nullopt;
    const double x = std::round(v.toDouble() * scale);
    if (!(x >= 0 && x <= 0xFFFF)) return std::nullopt;
    return static_cast<std::uint16_t>(x);
}

// A JSON number as a sign-and-magnitude word in tenths.
std::optional<std::uint16_t> Signed(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    const double magnitude = std::round(std::fabs(d) * 10);
    if (!(magnitude <= 0x7FFF)) return std::nullopt;
    return static_cast<std::uint16_t>((std::signbit(d) ? 0x8000 : 0) | static_cast<unsigned>(magnitude));
}

// A member of sign-and-magnitude tenths; a negative zero is listed (see NegativeZero.h).
void PutSigned(QJsonObject& o, const char* key, std::uint16_t w)
{
    o[QLatin1String(key)] = SignMagnitudeValue(w);
    if (w == 0x8000) NoteNegativeZero(o, QLatin1String("/") + QLatin1String(key));
}

std::optional<std::uint16_t> SignedMember(const QJsonObject& o, const char* key)
{
    auto w = Signed(o.value(QLatin1String(key)));
    if (w == 0 && IsNegativeZero(o, QLatin1String("/") + QLatin1String(key))) w = 0x8000;
    return w;
}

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
    case LogKind::Vol: return Unsigned(v, 1000);
    case LogKind::Tmpr: {
        auto w = Signed(v);
        if (w == 0 && IsNegativeZero(o, ValuePointer(kind, i))) w = 0x8000;
        return w;
    }
    default: return Unsigned(v, 1);
    }
}

}  // namespace

HistoryStamp StampOfWords(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2)
{
    return {w0 >> 8, w0 & 0xFF, w1 >> 8, w1 & 0xFF, w2 >> 8, w2 & 0xFF};
}

std::string HistoryDateText(const HistoryStamp& s) { return Two(s.year, s.month, s.day, '-'); }
std::string HistoryTimeText(const HistoryStamp& s) { return Two(s.hour, s.minute, s.second, ':'); }
std::string HistoryStampText(const HistoryStamp& s) { return HistoryDateText(s) + "    " + HistoryTimeText(s); }

std::optional<QDateTime> HistoryRecordTime(const HistoryStamp& s)
{
    const QDate d(2000 + s.year, s.month, s.day);
    const QTime t(s.hour, s.minute, s.second);
    if (s.year > 99 || !d.isValid() || !t.isValid()) return std::nullopt;
    return QDateTime(d, t);
}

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

std::string DeciText(std::uint16_t tenths)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", tenths / 10.0);
    return buf;
}

std::string SignedDeciText(std::uint16_t word) { return SignMagnitudeText(word); }

std::string HistoryValueText(LogKind kind, std::uint16_t word)
{
    switch (kind) {
    case LogKind::Vol: return CellVoltageText(word);
    case LogKind::Tmpr: return SignedDeciText(word);
    default: return IntegerText(word);
    }
}

std::vector<std::string> HistoryRowTexts(const HistoryRecord& r)
{
    auto g = [&](std::size_t i) -> std::uint16_t { return i < r.group.size() ? r.group[i] : 0; };
    if (HasGroupValues(r.kind))
        return {HistoryStampText(r.stamp), DeciText(g(0)), SignedDeciText(g(1)), SignedDeciText(g(2)),
                SignedDeciText(g(3))};
    if (r.kind == LogKind::GroupVI) return {HistoryTimeText(r.stamp), DeciText(g(0)), SignedDeciText(g(1))};
    return {HistoryStampText(r.stamp)};
}

QJsonObject HistoryRecordJson(const HistoryRecord& r)
{
    auto g = [&](std::size_t i) -> std::uint16_t { return i < r.group.size() ? r.group[i] : 0; };
    QJsonObject o;
    o["date"] = QString::fromStdString(HistoryDateText(r.stamp));
    o["time"] = QString::fromStdString(HistoryTimeText(r.stamp));
    if (HasGroupValues(r.kind) || r.kind == LogKind::GroupVI) {
        o["voltage"] = g(0) / 10.0;
        PutSigned(o, "current", g(HasGroupValues(r.kind) ? 2 : 1));
    }
    if (HasGroupValues(r.kind)) {
        PutSigned(o, "float_current", g(1));
        PutSigned(o, "ambient", g(3));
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
    auto& s = r.stamp;
    if (!ParseThree(o["date"].toString(), '-', s.year, s.month, s.day) ||
        !ParseThree(o["time"].toString(), ':', s.hour, s.minute, s.second))
        return std::nullopt;
    if (HasGroupValues(kind)) {
        const auto gv = Unsigned(o["voltage"], 10);
        const auto fc = SignedMember(o, "float_current");
        const auto cc = SignedMember(o, "current");
        const auto amb = SignedMember(o, "ambient");
        if (!gv || !fc || !cc || !amb) return std::nullopt;
        r.group = {*gv, *fc, *cc, *amb};
    } else if (kind == LogKind::GroupVI) {
        const auto gv = Unsigned(o["voltage"], 10);
        const auto cc = SignedMember(o, "current");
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
        if (auto t = HistoryRecordTime(r.stamp)) out.push_back({*t, HistoryRecordJson(r)});
        else out.push_back({QDateTime(), HistoryRecordJson(r), HistoryStampText(r.stamp)});
    }
    return out;
}

}  // namespace bm
