/*
 * Stores a sign-and-magnitude word in two parts of one JSON object: its value under the key and,
 * for 0x8000, a pointer in a list beside it. Writer and reader must build that pointer alike, as
 * "/" plus key.
 */
#include "records/NegativeZero.h"

#include <QJsonArray>

#include "protocol/DeviceValues.h"

namespace bm {

namespace {
const QLatin1String kList("negative_zero");
constexpr std::uint16_t kNegativeZero = 0x8000;
}  // namespace

void noteNegativeZero(QJsonObject& o, const QString& pointer)
{
    // A missing list reads as an empty array, so the first note creates it. The array is a copy
    // and must be inserted back.
    QJsonArray list = o.value(kList).toArray();
    list.append(pointer);
    o.insert(kList, list);
}

bool isNegativeZero(const QJsonObject& o, const QString& pointer)
{
    return o.value(kList).toArray().contains(pointer);
}

std::optional<std::uint16_t> jsonWord(const QJsonValue& v, double scale)
{
    if (!v.isDouble()) return std::nullopt;
    return scaledWord(v.toDouble(), scale);
}

std::optional<std::uint16_t> jsonSignMagnitudeWord(const QJsonValue& v, double scale)
{
    if (!v.isDouble()) return std::nullopt;
    return signMagnitudeWord(v.toDouble(), scale);
}

void putSignMagnitude(QJsonObject& o, const QString& key, std::uint16_t word)
{
    o[key] = signMagnitudeValue(word);
    if (word == kNegativeZero) noteNegativeZero(o, QLatin1String("/") + key);
}

std::optional<std::uint16_t> signMagnitudeMember(const QJsonObject& o, const QString& key)
{
    auto w = jsonSignMagnitudeWord(o.value(key));
    // The list counts only when the member itself reads as 0; a stale entry cannot change another
    // value.
    if (w == 0 && isNegativeZero(o, QLatin1String("/") + key)) w = kNegativeZero;
    return w;
}

}  // namespace bm
