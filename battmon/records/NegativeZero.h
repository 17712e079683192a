#pragma once
// A sign-and-magnitude word 0x8000 is a negative zero, shown "-0.0". JSON numbers as Qt writes and
// reads them keep no negative zero, so a record's JSON object holds a 0 there and names the member
// in its "negative_zero" list by JSON Pointer ("/current", "/points/3"). A reader that does not
// know the list still reads the right value.
#include <QJsonObject>
#include <QString>

namespace bm {

void NoteNegativeZero(QJsonObject& o, const QString& pointer);
bool IsNegativeZero(const QJsonObject& o, const QString& pointer);

}  // namespace bm
