/*
 * Reads regular files whole under a size limit and replaces files in two steps: the bytes go to a
 * fresh temporary name in the target's folder, then a rename puts them in place. StagedFile
 * carries the state between the steps: temp_ is set only while a finished temporary file waits for
 * commit(). writeFileWhole() runs both steps, and copyFileInto() puts a read in front. The reader
 * and the writer differ by platform, while staging and cleanup are shared.
 */
#include "backup/WholeFiles.h"

#include <cctype>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <QFile>
#include <QFileInfo>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace bm {
namespace {

constexpr const char* kPartTag = ".part";

// For "user.dat" this gives ".user.dat.part". tempBeside() and isLeftoverOf() both build on it, so
// cleanup recognises the names that are made.
std::string leftoverPrefix(const fs::path& target) { return "." + target.filename().string() + kPartTag; }

// 64 random bits: nobody can put anything at the name before we make it.
fs::path tempBeside(const fs::path& target)
{
    std::random_device rd;
    // Each call yields 32 bits: one fills the high half, the other the low half.
    const auto r = (std::uint64_t{rd()} << 32) | rd();
    // Sixteen digits and the terminator. The zero padding keeps the length fixed: 0x2a becomes
    // 000000000000002a.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(r));
    // The same folder keeps the later rename within one file system.
    return target.parent_path() / (leftoverPrefix(target) + hex);
}

// Cleanup is best effort: an error ends the scan quietly and the write goes on. The pending file
// of another StagedFile for the same target matches too, so only one may be staged per target at a
// time.
void removeLeftovers(const fs::path& target)
{
    // A bare name such as "user.dat" has an empty parent, which cannot be listed.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isLeftoverOf(target, it->path().filename().string())) continue;
        std::error_code one;
        // Directories are left alone. symlink_status() does not follow, so a link to a directory
        // still counts as a link.
        if (fs::is_directory(it->symlink_status(one))) continue;
        fs::remove(it->path(), one);  // a link goes as the link; what it names stays
    }
}

#ifndef _WIN32

// Reads errno, so it must be called before anything else can change it.
std::string errnoText(const std::string& what, const fs::path& p) { return what + " " + p.string() + ": " + std::strerror(errno); }

std::optional<std::string> writeNew(const fs::path& temp, const fs::path& target, std::span<const std::uint8_t> bytes,
                                    FileMode mode)
{
    struct stat old {};
    // lstat() does not follow a link: a link at the target is not a regular file, and no mode or
    // owner is taken from it.
    const bool replaces = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const bool modeKnown = mode.perms || replaces;
    // O_EXCL with O_CREAT fails on anything at the name, a link included. A file whose mode is
    // known is its owner's alone until it has that mode, so nobody opens it under a wider one.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modeKnown ? 0600 : 0666);
    if (fd < 0) return errnoText("cannot create", temp);
    std::optional<std::string> err;
    // The owner is changed before the mode, because a change of owner may clear set-id bits.
    if (replaces && mode.keepOwner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // not permitted: the file becomes ours, with the mode below
    }
    if (modeKnown) {
        // The mask drops the file type bits: 0100640 becomes 0640.
        const auto perms = mode.perms ? static_cast<mode_t>(*mode.perms) : static_cast<mode_t>(old.st_mode & 07777);
        if (::fchmod(fd, perms) != 0) err = errnoText("cannot set the mode of", temp);
    }
    std::size_t done = 0;
    // write() may take only part. Of 100000 bytes, a first call that takes 65536 leaves 34464 for
    // the next. Zero counts as an error, so the loop cannot spin; empty input skips it and leaves
    // an empty file.
    while (!err && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = errnoText("cannot write", temp);
        else done += static_cast<std::size_t>(n);
    }
    // Flushed to disk before the rename, so a crash does not leave the target name on unwritten
    // data.
    if (!err && ::fsync(fd) != 0) err = errnoText("cannot write", temp);
    // close() can still report a delayed write error; an earlier error is kept as the cause.
    if (::close(fd) != 0 && !err) err = errnoText("cannot write", temp);
    // Removed here because StagedFile learns the temporary name only after success.
    if (err) ::unlink(temp.c_str());
    return err;
}

#else

QString qPath(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

std::optional<std::string> writeNew(const fs::path& temp, const fs::path&, std::span<const std::uint8_t> bytes, FileMode)
{
    QFile f(qPath(temp));
    // NewOnly refuses an existing name, as O_EXCL does in the POSIX writer.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return "cannot create " + temp.string() + ": " + f.errorString().toStdString();
    const auto size = static_cast<qint64>(bytes.size());
    // flush() brings out errors of Qt's own buffer while the temporary file can still be dropped.
    if (f.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !f.flush()) {
        // Taken before close(), which resets the error.
        const std::string why = f.errorString().toStdString();
        f.close();
        f.remove();
        return "cannot write " + temp.string() + ": " + why;
    }
    f.close();
    return std::nullopt;
}

#endif

}  // namespace

bool isLeftoverOf(const fs::path& target, const std::string& name)
{
    const std::string prefix = leftoverPrefix(target);
    // The bare prefix is no match: ".user.dat.part" fails, ".user.dat.part00ab" passes, and
    // ".user.dat.partial" fails at the "i".
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

#ifndef _WIN32

ReadResult readFileWhole(const fs::path& file, std::size_t maxBytes)
{
    ReadResult r;
    // Not blocking: a FIFO at the name would otherwise hold the copy until somebody writes it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.status = errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
        r.error = errnoText(r.status == ReadResult::Missing ? "no file" : "cannot read", file);
        return r;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd, &st) != 0) {
        r.error = errnoText("cannot read", file);
    } else if (!S_ISREG(st.st_mode)) {
        r.status = ReadResult::NotAFile;
        r.error = file.string() + " is not a file";
    } else {
        r.status = ReadResult::Read;
        std::uint8_t buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                r.status = ReadResult::Failed;
                r.error = errnoText("cannot read", file);
                break;
            }
            if (n == 0) break;
            r.bytes.insert(r.bytes.end(), buf, buf + n);
            // Counts the bytes really read, so a file that grows meanwhile is caught too. Exactly
            // maxBytes passes, and memory holds at most one buffer more.
            if (r.bytes.size() > maxBytes) {
                r.status = ReadResult::TooLarge;
                r.error = file.string() + " has more than " + std::to_string(maxBytes) + " bytes";
                break;
            }
        }
    }
    ::close(fd);
    // A partial read never reaches the caller.
    if (r.status != ReadResult::Read) r.bytes.clear();
    return r;
}

#else

ReadResult readFileWhole(const fs::path& file, std::size_t maxBytes)
{
    ReadResult r;
    const QFileInfo info(qPath(file));
    if (!info.exists()) {
        r.status = ReadResult::Missing;
        r.error = "no file " + file.string();
        return r;
    }
    if (!info.isFile()) {
        r.status = ReadResult::NotAFile;
        r.error = file.string() + " is not a file";
        return r;
    }
    QFile f(qPath(file));
    if (!f.open(QIODevice::ReadOnly)) {
        r.error = "cannot read " + file.string() + ": " + f.errorString().toStdString();
        return r;
    }
    // One byte past the limit tells a full file from one that is too large: with a limit of 100 it
    // asks for 101, and only 101 is refused.
    const QByteArray all = f.read(static_cast<qint64>(maxBytes) + 1);
    // Checked first, since a failed read also returns few or no bytes.
    if (f.error() != QFileDevice::NoError) {
        r.error = "cannot read " + file.string() + ": " + f.errorString().toStdString();
    } else if (static_cast<std::size_t>(all.size()) > maxBytes) {
        r.status = ReadResult::TooLarge;
        r.error = file.string() + " has more than " + std::to_string(maxBytes) + " bytes";
    } else {
        r.status = ReadResult::Read;
        r.bytes.assign(all.begin(), all.end());
    }
    return r;
}

#endif

StagedFile::StagedFile(StagedFile&& other) noexcept : target_(std::move(other.target_)), temp_(std::move(other.temp_))
{
    // A moved-from path has no specified value; if it kept the name, its destructor would delete
    // the file the new owner still has to commit.
    other.temp_.clear();
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard()
{
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
}

std::optional<std::string> StagedFile::write(const fs::path& target, std::span<const std::uint8_t> bytes, FileMode mode)
{
    // A second write() drops a file still pending from the first.
    discard();
    target_ = target;
    removeLeftovers(target);
    const fs::path temp = tempBeside(target);
    if (auto err = writeNew(temp, target, bytes, mode)) return err;
    // Set only on success, so commit() after a failed write reports that nothing was written.
    temp_ = temp;
    return std::nullopt;
}

std::optional<std::string> StagedFile::commit()
{
    if (temp_.empty()) return "nothing written for " + target_.string();
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        // A failed rename also drops the temporary file, so a retry has to start with write().
        discard();
        return ec.message() + " (" + target_.string() + ")";
    }
    temp_.clear();
    return std::nullopt;
}

std::optional<std::string> writeFileWhole(const fs::path& target, std::span<const std::uint8_t> bytes, FileMode mode)
{
    StagedFile f;
    if (auto err = f.write(target, bytes, mode)) return err;
    return f.commit();
}

std::optional<std::string> copyFileInto(const fs::path& source, const fs::path& folder, FileMode mode)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return "no folder " + folder.string();
    const ReadResult in = readFileWhole(source);
    if (in.status != ReadResult::Read) return in.error;
    // The source's mode is not carried over; the mode argument and the file being replaced decide
    // it where the writer applies modes.
    return writeFileWhole(folder / source.filename(), in.bytes, mode);
}

}  // namespace bm
