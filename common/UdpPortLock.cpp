#include "common/UdpPortLock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QString>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace common {
namespace {

struct Shared {
    std::unique_ptr<QLockFile> file;
    int users = 0;
};

std::mutex tableLock;
std::map<int, Shared>& Table()
{
    static std::map<int, Shared> table;
    return table;
}

QString LockPath(int port)
{
    return QDir(QString::fromStdString(LockFolder())).filePath(QStringLiteral("battmon-udp-%1.lock").arg(port));
}

std::string HolderOf(const QLockFile& f)
{
    qint64 pid = 0;
    QString host, app;
    if (!f.getLockInfo(&pid, &host, &app)) return "another program";
    return (app.isEmpty() ? std::string("another program") : app.toStdString()) + " (pid " + std::to_string(pid) + ")";
}

}  // namespace

std::string LockFolder()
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
    auto& table = Table();
    if (auto it = table.find(port); it != table.end()) {
        ++it->second.users;
        port_ = port;
        return true;
    }
    const QString path = LockPath(port);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QLockFile>(path);
    // Held for months by an unattended program: only a holder that is gone makes it stale.
    file->setStaleLockTime(0);
    if (!file->tryLock(0)) {
        if (file->error() == QLockFile::LockFailedError) {
            holder_ = HolderOf(*file);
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
    auto& table = Table();
    if (auto it = table.find(port_); it != table.end() && --it->second.users == 0) table.erase(it);
    port_ = 0;
}

}  // namespace common
