#include "common/UdpPortLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace common {
namespace {

struct Shared {
    std::unique_ptr<QLockFile> file;
    int users = 0;
};

std::mutex tableLock;
std::map<int, Shared>& sharedPorts()
{
    static std::map<int, Shared> table;
    return table;
}

QString lockPath(int port)
{
    return QDir(QString::fromStdString(lockFolder())).filePath(QStringLiteral("battmon-udp-%1.lock").arg(port));
}

std::string holderOf(const QLockFile& f)
{
    qint64 pid = 0;
    QString host, app;
    if (!f.getLockInfo(&pid, &host, &app)) return "another program";
    return (app.isEmpty() ? std::string("another program") : app.toStdString()) + " (pid " + std::to_string(pid) + ")";
}

#ifdef Q_OS_WIN
// A holder keeps its lock file open without sharing deletion: removing it fails while it lives.
bool removeIfUnheld(const QString& path) { return QFile::remove(path); }
#else
// QLockFile holds flock() on its file from just after creating it until it lets go, so a file
// whose flock can be taken has no live holder, whatever it says (a kill or a power cut can leave
// it empty or half written). Only an empty file made a moment ago may be a holder between its
// open() and its flock(): that one is left alone.
bool removeIfUnheld(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat held {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        (held.st_size > 0 || std::abs(std::time(nullptr) - held.st_mtime) >= 2) &&
        // Removed only while the name is still this file: another program may have taken it over.
        ::lstat(name.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}
#endif

// Clears a lock that no live program holds, and the ".rmlock" QLockFile takes while it clears
// one. With no stale time (see acquire) QLockFile itself takes over only a lock naming a dead
// process, never one it cannot read, and waits on a ".rmlock" left by a kill.
bool clearStaleLock(const QString& path)
{
    removeIfUnheld(path + QStringLiteral(".rmlock"));
    return removeIfUnheld(path);
}

}  // namespace

std::string lockFolder()
{
    const char* dir = std::getenv("BATTMON_LOCK_DIR");
    return dir && *dir ? std::string(dir) : QDir::tempPath().toStdString();
}

bool UdpPortLock::acquire(int port)
{
    if (port_ != 0 && port == port_) return true;
    release();
    error_.clear();
    holder_.clear();
    const std::lock_guard<std::mutex> g(tableLock);
    auto& table = sharedPorts();
    if (auto it = table.find(port); it != table.end()) {
        ++it->second.users;
        port_ = port;
        return true;
    }
    const QString path = lockPath(port);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QLockFile>(path);
    // Held for months by an unattended program: only a holder that is gone makes it stale.
    file->setStaleLockTime(0);
    bool locked = file->tryLock(0);
    if (!locked && file->error() == QLockFile::LockFailedError && clearStaleLock(path)) locked = file->tryLock(0);
    if (!locked) {
        if (file->error() == QLockFile::LockFailedError) {
            holder_ = holderOf(*file);
            error_ = "UDP port " + std::to_string(port) + " is in use by " + holder_ + " (lock " + path.toStdString() + ")";
        } else {
            error_ = "cannot create the lock file " + path.toStdString() +
                     (file->error() == QLockFile::PermissionError ? ": permission denied" : "");
        }
        return false;
    }
    table[port] = Shared{std::move(file), 1};
    port_ = port;
    return true;
}

void UdpPortLock::release()
{
    if (port_ == 0) return;
    const std::lock_guard<std::mutex> g(tableLock);
    auto& table = sharedPorts();
    if (auto it = table.find(port_); it != table.end() && --it->second.users == 0) table.erase(it);
    port_ = 0;
}

}  // namespace common
