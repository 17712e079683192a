#pragma once
// A plain-text day file: one line per call, "<short date> <long time> <text>" CR LF, in code
// page 936, a new file each day.
#include <QDateTime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/CriticalSection.h"

namespace bm {

// The machine's short date and long time, as the log lines and status texts show them.
std::string ShortDateText(const QDate& d);
std::string LongTimeText(const QTime& t);

class DayLog {
public:
    // File name = folder / (prefix + yyyy-mm-dd + ".log"); the folder is asked for at every
    // write, so a changed program root takes effect at once.
    DayLog(std::function<std::filesystem::path()> folder, std::string prefix, TCriticalSectionDefined& lock);

    // Appends one line under the lock. A failed write returns false and nothing else: a log
    // never breaks the operation that wrote the line.
    bool append(std::string_view utf8Text) noexcept;
    bool append(std::string_view utf8Text, const QDateTime& now) noexcept;

    std::filesystem::path fileFor(const QDate& day) const;

private:
    std::function<std::filesystem::path()> folder_;
    std::string prefix_;
    TCriticalSectionDefined& lock_;
};

// Where "now" comes from for every log line; tests set a fixed clock. nullptr = real time.
void SetLogClock(std::function<QDateTime()> clock);
QDateTime LogNow();

}  // namespace bm
