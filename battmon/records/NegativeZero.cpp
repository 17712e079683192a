#include "records/NegativeZero.h"

#include <QJsonArray>

#include "protocol/DeviceValues.h"

namespace bm {

namespace {
const QLatin1String kList("negative_zero");
constexpr std::uint16_t kNegativeZero = 0x8000;
}  // namespace

void NoteNegativeZero(QJsonObject& o, const QString& pointer)
{
    QJsonArray list = o.value(kList).toArray();
    list.append(pointer);
    o.insert(kList, list);
}

bool IsNegativeZero(const QJsonObject& o, const QString& pointer)
{
    return o.value(kList).toArray().contains(pointer);
}

std::optional<std::uint16_t> JsonWord(const QJsonValue& v, double scale)
{
    if (!v.isDouble()) return std::nullopt;
    return ScaledWord(v.toDouble(), scale);
}

std::optional<std::uint16_t> JsonSignMagnitudeWord(const QJsonValue& v, double scale)
{
    if (!v.isDouble()) return std::nullopt;
    return SignMagnitudeWord(v.toDouble(), scale);
}

void PutSignMagnitude(QJsonObject& o, const QString& key, std::uint16_t word)
{
    o[key] = SignMagnitudeValue(word);
    if (word == kNegativeZero) NoteNegativeZero(o, QLatin1String("/") + key);
}

std::optional<std::uint16_t> SignMagnitudeMember(const QJsonObject& o, const QString& key)
{
    auto w = JsonSignMagnitudeWord(o.value(key));
    if (w == 0 && IsNegativeZero(o, QLatin1String("/") + key)) w = kNegativeZero;
    return w;
}

}  // namespace bm
