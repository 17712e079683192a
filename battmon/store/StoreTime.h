#pragma once
// Times as the store keeps them: text "yyyy-MM-ddTHH:mm:ss" (the clock's fields, no zone), so
// text order is time order and a date range is a range of the key.
#include <QDate>
#include <QDateTime>
#include <string>
#include <string_view>

namespace bm::store {

// A time the key can hold: valid, in the years 1 to 9999.
bool storableTime(const QDateTime& t);
std::string storeTimeText(const QDateTime& t);
std::string storeDateText(QDate d);
// Read back what storeDateText / storeTimeText wrote; invalid for anything else.
QDate parseStoreDate(std::string_view s);
QDateTime parseStoreTime(std::string_view s);

}  // namespace bm::store
