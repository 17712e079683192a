#pragma once
// Device words as JSON numbers, the form kept records take. A sign-and-magnitude word 0x8000 is
// a negative zero, shown "-0.0". JSON numbers as Qt writes and reads them keep no negative zero,
// so a record's JSON object holds a 0 there and names the member in its "negative_zero" list by
// JSON Pointer ("/current", "/points/3"). A reader that does not know the list still reads the
// right value.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace bm {

void noteNegativeZero(QJsonObject& o, const QString& pointer);
bool isNegativeZero(const QJsonObject& o, const QString& pointer);

// A JSON number as a word of `scale` units (ScaledWord), or as a sign-and-magnitude word
// (SignMagnitudeWord); nullopt when it is no number or does not fit.
std::optional<std::uint16_t> jsonWord(const QJsonValue& v, double scale);
std::optional<std::uint16_t> jsonSignMagnitudeWord(const QJsonValue& v, double scale = 10.0);

// A member of sign-and-magnitude tenths, its negative zero listed under "/<key>", and back.
void putSignMagnitude(QJsonObject& o, const QString& key, std::uint16_t word);
std::optional<std::uint16_t> signMagnitudeMember(const QJsonObject& o, const QString& key);

}  // namespace bm
