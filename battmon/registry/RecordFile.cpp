#include "registry/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bm {
namespace {

QString qPath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

void writeStepDone()
{
    static const long limit = [] {
        const char* v = std::getenv("BATTMON_TEST_EXIT_AFTER_WRITE_STEP");
        return v ? std::strtol(v, nullptr, 10) : 0L;
    }();
    static long steps = 0;
    if (limit > 0 && ++steps == limit) std::_Exit(kWriteStepExitCode);
}

// The rewritten file is the old one to everybody else: a rewrite by root must not take it
// away from the service user. Changing the owner is allowed to fail (only root may give a
// file away); the mode always carries over.
void keepOwnerAndMode([[maybe_unused]] QFile& temp, [[maybe_unused]] const std::filesystem::path& original,
                      [[maybe_unused]] bool ownerOnly)
{
#ifndef _WIN32
    const int fd = temp.handle();
    struct stat st {};
    if (::stat(original.c_str(), &st) != 0) {
        // A new file keeps the defaults, unless it is for its owner's eyes only.
        if (ownerOnly) ::fchmod(fd, 0600);
        return;
    }
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // not permitted: the file becomes ours, with its old mode
    }
    ::fchmod(fd, st.st_mode & 07777);
#endif
}

void syncToDisk([[maybe_unused]] QFile& f)
{
#ifndef _WIN32
    ::fsync(f.handle());
#endif
}

}  // namespace

RecordFile::RecordFile(std::filesystem::path path, std::size_t recordSize, bool ownerOnly)
    : path_(std::move(path)), recordSize_(recordSize), ownerOnly_(ownerOnly)
{
}

// Before QFile creates a missing file with the umask's mode: an owner-only file is made here,
// 0600 from its first moment.
void RecordFile::createIfMissing() const
{
#ifndef _WIN32
    if (!ownerOnly_) return;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // EEXIST and the rest: the QFile open that follows reports what is wrong.
#endif
}

void RecordFile::fail(const std::string& what, const std::string& why) const
{
    throw RecordFileError(what + " " + path_.string() + ": " + why);
}

void RecordFile::failFolder(const std::string& why) const
{
    throw RecordFileError("文件夹 " + path_.parent_path().string() + " 不能写入: " + why);
}

bool RecordFile::exists() const { return QFileInfo(qPath(path_)).isFile(); }

std::filesystem::path RecordFile::tempFilePath() const
{
    auto p = path_;
    p += ".tmp";
    return p;
}

void RecordFile::Create(bool makeFolder) const
{
    if (makeFolder) {
        const QString dir = qPath(path_.parent_path());
        if (!QDir().mkpath(dir)) fail("cannot create folder for", "mkpath failed");
    }
    createIfMissing();
    QFile f(qPath(path_));
    if (!f.open(QIODevice::ReadWrite)) fail("cannot open", f.errorString().toStdString());
}

std::vector<std::vector<std::uint8_t>> RecordFile::readAll() const
{
    std::vector<std::vector<std::uint8_t>> out;
    QFile f(qPath(path_));
    if (!f.exists()) return out;
    if (!f.open(QIODevice::ReadOnly)) fail("cannot read", f.errorString().toStdString());
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) fail("cannot read", f.errorString().toStdString());
    const auto count = static_cast<std::size_t>(all.size()) / recordSize_;
    const auto* p = reinterpret_cast<const std::uint8_t*>(all.constData());
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(p + i * recordSize_, p + (i + 1) * recordSize_);
    return out;
}

void RecordFile::checkSize(std::span<const std::uint8_t> record) const
{
    if (record.size() != recordSize_)
        fail("record of " + std::to_string(record.size()) + " bytes for", "records there are " + std::to_string(recordSize_));
}

void RecordFile::removeStaleTemp() const
{
    // Whatever is at the name goes, a link (dangling or not) as the link itself.
    std::error_code ec;
    std::filesystem::remove(tempFilePath(), ec);
    if (ec) failFolder(ec.message());
}

void RecordFile::prepareWrite() const
{
    removeStaleTemp();
    QFile probe(qPath(tempFilePath()));
    // Created afresh, never opened through whatever someone put at the name meanwhile.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) failFolder(probe.errorString().toStdString());
    probe.close();
    if (!probe.remove()) failFolder(probe.errorString().toStdString());
    if (!exists()) return;
    QFile f(qPath(path_));
    if (!f.open(QIODevice::ReadWrite)) fail("cannot write", f.errorString().toStdString());
}

void RecordFile::writeAt(std::size_t index, std::span<const std::uint8_t> record) const
{
    checkSize(record);
    removeStaleTemp();
    QFile f(qPath(path_));
    if (!f.open(QIODevice::ReadWrite)) fail("cannot open", f.errorString().toStdString());
    const auto at = static_cast<qint64>(index * recordSize_);
    if (!f.seek(at) ||
        f.write(reinterpret_cast<const char*>(record.data()), static_cast<qint64>(record.size())) !=
            static_cast<qint64>(record.size()) ||
        !f.flush())
        fail("cannot write", f.errorString().toStdString());
    writeStepDone();
}

void RecordFile::append(std::span<const std::uint8_t> record) const
{
    checkSize(record);
    removeStaleTemp();
    createIfMissing();
    QFile f(qPath(path_));
    if (!f.open(QIODevice::ReadWrite)) fail("cannot open", f.errorString().toStdString());
    // Behind the last whole record: a partial one at the end is overwritten.
    const auto at = static_cast<qint64>(static_cast<std::size_t>(f.size()) / recordSize_ * recordSize_);
    if (!f.seek(at) ||
        f.write(reinterpret_cast<const char*>(record.data()), static_cast<qint64>(record.size())) !=
            static_cast<qint64>(record.size()) ||
        !f.flush())
        fail("cannot write", f.errorString().toStdString());
    writeStepDone();
}

void RecordFile::replaceAll(const std::vector<std::vector<std::uint8_t>>& records) const
{
    for (const auto& r : records) checkSize(r);
    removeStaleTemp();
    const std::filesystem::path tempPath = tempFilePath();
    QFile temp(qPath(tempPath));
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) failFolder(temp.errorString().toStdString());
    // Before the first byte: the records are never readable under a wider mode than the file's.
    keepOwnerAndMode(temp, path_, ownerOnly_);
    bool written = true;
    for (const auto& r : records)
        written = written && temp.write(reinterpret_cast<const char*>(r.data()), static_cast<qint64>(r.size())) ==
                                 static_cast<qint64>(r.size());
    written = written && temp.flush();
    if (!written) {
        const std::string why = temp.errorString().toStdString();
        temp.remove();
        fail("cannot write", why);
    }
    syncToDisk(temp);
    temp.close();
    writeStepDone();
    std::error_code ec;
    std::filesystem::rename(tempPath, path_, ec);
    if (ec) {
        QFile::remove(qPath(tempPath));
        fail("cannot replace", ec.message());
    }
    writeStepDone();
}

}  // namespace bm
