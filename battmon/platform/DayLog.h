#pragma once
// A plain-text day file: one line per call, "<short date> <long time> <text>" CR LF, in code
// page 936, a new file each day.
#include <QDateTime>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/CriticalSection.h"

namespace bm {

// The machine's short date and long time, as the log lines and status texts show them.
std::string shortDateText(const QDate& d);
std::string longTimeText(const QTime& t);

// The one note for a run of failed appends: "<n> line(s) lost: could not append to <file>".
std::string lostLinesText(const std::filesystem::path& file, std::size_t count);

class DayLog {
public:
    // Where the note about lost lines goes; it is called without the log's lock held.
    using LossNote = std::function<void(const std::string& utf8Text)>;

    // File name = folder / (prefix + yyyy-mm-dd + ".log"); the folder is asked for at every
    // write, so a changed program root takes effect at once. Without onLoss the note about
    // lost lines is written into this log itself, just before the first line that goes in again.
    DayLog(std::function<std::filesystem::path()> folder, std::string prefix, TCriticalSectionDefined& lock,
           LossNote onLoss = {});
    // A run of failures still open at the end is told on stderr.
    ~DayLog();
    DayLog(const DayLog&) = delete;
    DayLog& operator=(const DayLog&) = delete;

    // Appends one line under the lock. A failed write returns false and nothing else: a log
    // never breaks the operation that wrote the line. The file is never emptied or replaced;
    // the next line tries again, and the first line that goes in ends the run of failures
    // with one note naming the file and how many lines were lost.
    bool append(std::string_view utf8Text) noexcept;
    bool append(std::string_view utf8Text, const QDateTime& now) noexcept;

    std::filesystem::path fileFor(const QDate& day) const;

private:
    std::function<std::filesystem::path()> folder_;
    std::string prefix_;
    TCriticalSectionDefined& lock_;
    LossNote onLoss_;
    // The run of failed appends so far (under lock_): the first file that failed and the count.
    std::filesystem::path lostFile_;
    std::size_t lostCount_ = 0;
};

// Where "now" comes from for every log line; tests set a fixed clock. nullptr = real time.
void setLogClock(std::function<QDateTime()> clock);
QDateTime logNow();

// Tests only: while set, opening a day file for appending fails wherever it returns true, as
// it does when the file is locked or the disk refuses it. nullptr = no fault.
void setAppendFault(std::function<bool(const std::filesystem::path&)> fails);

}  // namespace bm
