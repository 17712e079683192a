#include "platform/DayLog.h"

#include <QFile>
#include <QLocale>
#include <cstdio>
#include <mutex>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/Gbk.h"

namespace bm {
namespace {

std::function<QDateTime()>& clockFn()
{
    static std::function<QDateTime()> fn;
    return fn;
}

std::function<bool(const std::filesystem::path&)>& appendFault()
{
    static std::function<bool(const std::filesystem::path&)> fn;
    return fn;
}

// Appends to the file, creating it (and its folder) when missing. An existing file is never
// emptied or replaced: lines already written are worth more than the line that failed.
bool appendBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (appendFault() && appendFault()(path))
        return false;
#ifndef _WIN32
    // A symbolic link planted in the log folder would make us append (as whoever runs battmon)
    // to any file it points at: the log file must be the file itself.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
#else
    QFile f(QString::fromStdU16String(path.u16string()));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const auto written = f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    const bool flushed = f.flush();
    f.close();
    return flushed && written == static_cast<qint64>(bytes.size());
#endif
}

}  // namespace

void setLogClock(std::function<QDateTime()> clock) { clockFn() = std::move(clock); }

void setAppendFault(std::function<bool(const std::filesystem::path&)> fails) { appendFault() = std::move(fails); }

QDateTime logNow() { return clockFn() ? clockFn()() : QDateTime::currentDateTime(); }

std::string shortDateText(const QDate& d)
{
    return QLocale::system().toString(d, QLocale::ShortFormat).toStdString();
}

std::string longTimeText(const QTime& t)
{
    // Qt's long format carries the time zone, which a Windows long time does not.
    QString fmt = QLocale::system().timeFormat(QLocale::LongFormat);
    fmt.remove(QLatin1Char('t'));
    return t.toString(fmt.trimmed()).toStdString();
}

std::string lostLinesText(const std::filesystem::path& file, std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " line" : " lines") + " lost: could not append to " +
           QString::fromStdU16String(file.u16string()).toStdString();
}

DayLog::DayLog(std::function<std::filesystem::path()> folder, std::string prefix, TCriticalSectionDefined& lock,
               LossNote onLoss)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), lock_(lock), onLoss_(std::move(onLoss))
{
}

DayLog::~DayLog()
{
    // Other logs may be gone at exit; stderr is the one place still sure to take the note.
    if (lostCount_ > 0)
        std::fprintf(stderr, "%s\n", lostLinesText(lostFile_, lostCount_).c_str());
}

std::filesystem::path DayLog::fileFor(const QDate& day) const
{
    return folder_() / (prefix_ + day.toString("yyyy-MM-dd").toStdString() + ".log");
}

bool DayLog::append(std::string_view utf8Text) noexcept { return append(utf8Text, logNow()); }

bool DayLog::append(std::string_view utf8Text, const QDateTime& now) noexcept
{
    try {
        const std::string stamp = shortDateText(now.date()) + " " + longTimeText(now.time()) + " ";
        const auto lineBytes = [&](std::string_view text) {
            std::string line = stamp;
            line.append(text);
            line += "\r\n";
            return toGbk(line);
        };
        std::string note;
        bool ok = false;
        {
            std::lock_guard guard(lock_);
            const auto path = fileFor(now.date());
            if (lostCount_ > 0)
                note = lostLinesText(lostFile_, lostCount_);
            // Without a place of its own, the note goes in ahead of the line, in the same write.
            const bool noteHere = !note.empty() && !onLoss_;
            ok = appendBytes(path, (noteHere ? lineBytes(note) : std::string()) + lineBytes(utf8Text));
            if (!ok) {
                if (lostCount_++ == 0)
                    lostFile_ = path;
                note.clear();
            } else {
                lostCount_ = 0;
                lostFile_.clear();
                if (noteHere)
                    note.clear();
            }
        }
        if (!note.empty())
            onLoss_(note);
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace bm
