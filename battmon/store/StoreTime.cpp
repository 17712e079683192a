/*
 * Converts Qt dates and times to fixed-width text and back. The writers do not check the range
 * themselves, so storableTime has to be asked first.
 */
#include "store/StoreTime.h"

#include <cstdio>

namespace bm::store {

namespace {

// Digits of s[at, at + n) as a number; -1 when any is no digit.
int digits(std::string_view s, std::size_t at, std::size_t n)
{
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

bool storableTime(const QDateTime& t)
{
    return t.isValid() && t.date().year() >= 1 && t.date().year() <= 9999;
}

std::string storeTimeText(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    char buf[32];
    // Milliseconds are dropped: two times within one second give the same text.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(), tm.hour(),
                  tm.minute(), tm.second());
    return buf;
}

std::string storeDateText(QDate d)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    return buf;
}

QDate parseStoreDate(std::string_view s)
{
    // The size test guards the indexing after it. Longer text passes and its tail is ignored,
    // which lets parseStoreTime hand over all 19 characters.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return {};
    return QDate(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2));
}

QDateTime parseStoreTime(std::string_view s)
{
    if (s.size() != 19 || s[10] != 'T' || s[13] != ':' || s[16] != ':') return {};
    const QDate d = parseStoreDate(s);
    // A non-digit becomes -1, which QTime holds invalid, so the check below rejects it.
    const QTime t(digits(s, 11, 2), digits(s, 14, 2), digits(s, 17, 2));
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t);
}

}  // namespace bm::store
