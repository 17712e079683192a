#pragma once
// Records for the store tests.
#include <QDateTime>
#include <QJsonObject>

namespace bmtest {

inline QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

inline QJsonObject groupviRecord(double voltage, double current)
{
    return QJsonObject{{"voltage", voltage}, {"current", current}};
}

}  // namespace bmtest
