#include "platform/DayLog.h"

#include <QFile>
#include <QLocale>

#include "platform/Gbk.h"

namespace bm {
namespace {

std::function<QDateTime()>& clockFn()
{
    static std::function<QDateTime()> fn;
    return fn;
}

}  // namespace

void SetLogClock(std::function<QDateTime()> clock) { clockFn() = std::move(clock); }

QDateTime LogNow() { return clockFn() ? clockFn()() : QDateTime::currentDateTime(); }

std::string ShortDateText(const QDate& d)
{
    return QLocale::system().toString(d, QLocale::ShortFormat).toStdString();
}

std::string LongTimeText(const QTime& t)
{
    // Qt's long format carries the time zone, which a Windows long time does not.
    QString fmt = QLocale::system().timeFormat(QLocale::LongFormat);
    fmt.remove(QLatin1Char('t'));
    return t.toString(fmt.trimmed()).toStdString();
}

DayLog::DayLog(std::function<std::filesystem::path()> folder, std::string prefix, TCriticalSectionDefined& lock)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), lock_(lock)
{
}

std::filesystem::path DayLog::fileFor(const QDate& day) const
{
    return folder_() / (prefix_ + day.toString("yyyy-MM-dd").toStdString() + ".log");
}

bool DayLog::append(std::string_view utf8Text) noexcept { return append(utf8Text, LogNow()); }

bool DayLog::append(std::string_view utf8Text, const QDateTime& now) noexcept
{
    try {
        std::string line = ShortDateText(now.date()) + " " + LongTimeText(now.time()) + " ";
        line.append(utf8Text);
        line += "\r\n";
        const std::string bytes = ToGbk(line);

        std::lock_guard guard(lock_);
        const auto path = fileFor(now.date());
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        QFile f(QString::fromStdU16String(path.u16string()));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            // Appending failed: start the day's file anew, as the field programs do.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
        }
        const auto written = f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        f.close();
        return written == static_cast<qint64>(bytes.size());
    } catch (...) {
        return false;
    }
}

}  // namespace bm
