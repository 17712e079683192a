/*
 * Stores a map from group to a 16-bit alarm word as a small text file and gives it back at a
 * restart. Reading takes a file whole or not at all; writing fills a temporary file and puts it in
 * place of the old one. Merging holds a lock around a read and a write, so that programs sharing
 * the file keep each other's groups. The restart path lays the file's bits over those of the
 * journal. The two platform branches follow the same steps, one with POSIX calls, the other with
 * Qt classes.
 */
#include "journal/RaisedBitsFile.h"

#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#else
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QString>
#endif

namespace bm::journal {

namespace {

constexpr const char* kHeader = "battmon raised alarm bits 1";
// Far beyond any group file (a line per group); a bigger file is not ours.
constexpr std::size_t kMaxBytes = 4 << 20;

#ifndef _WIN32
// The reason comes from errno, so it is that of the last call that set it.
std::string systemError(const std::filesystem::path& file, const char* what)
{
    return file.string() + ": " + what + ": " + std::strerror(errno);
}

// write() may take less than it is given: if 4096 of 10000 bytes go out, the next round starts at
// 4096 with 5904 left. Taking nothing counts as a failure, or the loop could spin forever.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
#else
QString qPath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

std::string qtError(const std::filesystem::path& file, const char* what, const QFileDevice& f)
{
    return file.string() + ": " + what + ": " + f.errorString().toStdString();
}
#endif

// One bad line rejects the whole file, so that a damaged file is never taken for a shorter list of
// groups. The header alone gives an empty map, while a file of no bytes is refused.
std::optional<RaisedBits> parse(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    RaisedBits out;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long ts = 0, group = 0, bits = 0;
        std::string rest;
        // "3 2 5" gives group {3, 2} the bits 5; "3 2", "3 2 5 x" and an empty line are refused.
        if (!(fields >> ts >> group >> bits) || (fields >> rest)) return std::nullopt;
        // Checked while still long long, since the casts below would silently cut a larger value
        // to fit.
        if (ts < 0 || ts > 0x7FFFFFFF || group < 0 || group > 0x7FFFFFFF || bits < 0 || bits > 0xFFFF)
            return std::nullopt;
        out[{static_cast<int>(ts), static_cast<int>(group)}] = static_cast<std::uint16_t>(bits);
    }
    return out;
}

// Temporary files of a writer killed before its rename; a fresh one may be another program's
// write under way.
void removeLeftovers(const std::filesystem::path& folder, const std::string& prefix)
{
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // The 6 is the number of X in the mkstemp() template. For "History.db.raised" the prefix
        // has 19 characters, so only names of 25 that begin with it are looked at.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code age;
        const auto written = std::filesystem::last_write_time(e.path(), age);
        if (!age && now - written > std::chrono::minutes(10)) std::filesystem::remove(e.path(), age);
    }
}

}  // namespace

std::filesystem::path raisedBitsFileOf(const std::filesystem::path& journalFile)
{
    return std::filesystem::path(journalFile.string() + ".raised");
}

StoreResult<std::optional<RaisedBits>> readRaisedBitsFile(const std::filesystem::path& file)
{
    using R = StoreResult<std::optional<RaisedBits>>;
#ifndef _WIN32
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return R::success(std::nullopt);
        if (errno == ELOOP) return R::failure(file.string() + ": not read: it is a symbolic link");
        return R::failure(systemError(file, "cannot open"));
    }
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    // Stops soon after the limit, so a huge file costs at most one buffer more than kMaxBytes in
    // memory; the size check below then refuses it. An interrupted read is repeated.
    while (text.size() <= kMaxBytes && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    const bool failed = n < 0;
    ::close(fd);
    if (failed) return R::failure(systemError(file, "cannot read"));
#else
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file, ec);
    // Looked at before opening, because QFile would follow a link and read what it points at.
    if (status.type() == std::filesystem::file_type::not_found) return R::success(std::nullopt);
    if (std::filesystem::is_symlink(status)) return R::failure(file.string() + ": not read: it is a symbolic link");
    QFile f(qPath(file));
    if (!f.open(QIODevice::ReadOnly)) {
        // The file may vanish between the check above and the open; that is the same as no file.
        if (f.error() == QFileDevice::OpenError && !f.exists()) return R::success(std::nullopt);
        return R::failure(qtError(file, "cannot open", f));
    }
    std::string text;
    char buf[4096];
    qint64 n = 0;
    while (text.size() <= kMaxBytes && (n = f.read(buf, static_cast<qint64>(sizeof buf))) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    if (n < 0) return R::failure(qtError(file, "cannot read", f));
#endif
    auto bits = text.size() <= kMaxBytes ? parse(text) : std::nullopt;
    if (!bits) return R::failure(file.string() + ": unreadable: not a file of raised alarm bits");
    return R::success(std::move(bits));
}

StoreStatus writeRaisedBitsFile(const std::filesystem::path& file, const RaisedBits& bits)
{
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [group, b] : bits)
        text += std::to_string(group.first) + " " + std::to_string(group.second) + " " + std::to_string(b) + "\n";

    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::string prefix = "." + file.filename().string() + ".";
    removeLeftovers(folder, prefix);
#ifndef _WIN32
    // In the same folder as the target, since rename() cannot cross file systems.
    std::string temp = (folder / (prefix + "XXXXXX")).string();
    // mkstemp makes a new file of a name nobody could have planted (O_EXCL).
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return StoreStatus::failure(systemError(file, "cannot make a temporary file"));
    // mkstemp() gives the file to its owner alone, hence the mode. The data must reach the disk
    // before the rename, or a crash could leave the final name on an empty or partial file.
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    std::string why = ok ? std::string() : systemError(file, "cannot write");
    // close() can be the first call to report a failed write, so it counts too, unless an earlier
    // reason is already kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = systemError(file, "cannot write");
    }
    // rename() replaces a symbolic link at the name itself, never what it points at.
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        why = systemError(file, "cannot replace");
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return StoreStatus::failure(why);
    }
    // Flushing the folder makes the rename itself last through a power cut. The new file is
    // already in place, so a failure here is not reported.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return StoreStatus::success();
#else
    // QSaveFile would write through a link at the name: the link goes, as rename() has it elsewhere.
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) std::filesystem::remove(file, ec);
    // A temporary file beside it, flushed to the disk and renamed over it by commit(); dropped
    // unless committed.
    QSaveFile f(qPath(file));
    if (!f.open(QIODevice::WriteOnly)) return StoreStatus::failure(qtError(file, "cannot make a temporary file", f));
    const auto size = static_cast<qint64>(text.size());
    if (f.write(text.data(), size) != size) return StoreStatus::failure(qtError(file, "cannot write", f));
    if (!f.commit()) return StoreStatus::failure(qtError(file, "cannot replace", f));
    return StoreStatus::success();
#endif
}

// The lock spans the read and the write: otherwise two programs could read the same old file and
// the second rename would drop the first one's groups. It is on the folder because the file is
// replaced each time, and a lock on the old one would not stop a program that opens the new one.
// If the file holds {1,1}=4 and {2,1}=8 and ours is {1,1}=0, the result is {1,1}=0 and {2,1}=8.
StoreResult<RaisedBits> mergeIntoRaisedBitsFile(const std::filesystem::path& file, const RaisedBits& ours)
{
#ifndef _WIN32
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return StoreResult<RaisedBits>::failure(systemError(folder, "cannot open the folder"));
    while (::flock(dir, LOCK_EX) != 0 && errno == EINTR) {
    }
#else
    // A folder cannot be locked here: a lock file beside the file, which each of them takes instead.
    QLockFile lock(qPath(file) + QStringLiteral(".lock"));
    if (!lock.lock())
        return StoreResult<RaisedBits>::failure(file.string() + ".lock: cannot take the lock" +
                                                (lock.error() == QLockFile::PermissionError ? ": permission denied" : ""));
#endif
    auto read = readRaisedBitsFile(file);
    RaisedBits merged = read && read.value ? *read.value : RaisedBits{};
    // A group whose bits are 0 is kept, not dropped: its line tells a restart that the alarm has
    // ended.
    for (const auto& [group, bits] : ours) merged[group] = bits;
    auto st = writeRaisedBitsFile(file, merged);
#ifndef _WIN32
    ::close(dir);  // and the lock with it
#else
    lock.unlock();
#endif
    if (!st) return StoreResult<RaisedBits>::failure(st.error);
    return StoreResult<RaisedBits>::success(std::move(merged));
}

// Both sources are read, whatever becomes of the other. With {1,1}=4 and {1,2}=2 in the journal
// and {1,1}=0 in the file, the result is {1,1}=0 and {1,2}=2.
LastRaised readLastRaised(const std::filesystem::path& journalFile, std::chrono::milliseconds busyTimeout)
{
    LastRaised out;
    AlarmJournal journal;
    auto st = journal.open(journalFile, busyTimeout);
    auto fromJournal = st ? journal.raisedBits() : StoreResult<RaisedBits>::failure(st.error);
    journal.close();
    const auto file = raisedBitsFileOf(journalFile);
    auto fromFile = readRaisedBitsFile(file);
    if (fromJournal) out.bits = std::move(fromJournal.value);
    // The file is written at every change, also when the journal cannot be: it is the newer.
    if (fromFile && fromFile.value)
        for (const auto& [group, bits] : *fromFile.value) out.bits[group] = bits;
    // A file that does not exist is a success without a value, so it adds no problem here.
    if (!fromFile) out.problems.push_back("last alarm states: " + fromFile.error);
    if (!fromJournal) {
        const bool covered = fromFile && fromFile.value;
        out.problems.push_back("last alarm states unreadable: " + fromJournal.error +
                               (covered ? "; taken from " + file.string()
                                        : "; no other record of them: alarms still raised are sent again"));
    }
    return out;
}

}  // namespace bm::journal
