/*
 * Looks files up by path without opening them, searches the kernel's lock list for this process's
 * POSIX locks, and counts connections per database path. The counts sit in one process-wide map
 * behind one mutex. A connection joins, asks isLost while it is open, reports a loss through
 * markLost, and leaves with the generation that join returned; while connections of earlier
 * generations remain, join refuses.
 */
#include "store/StoreFileWatch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#endif

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace bm::store {

#ifndef _WIN32

std::optional<FileId> fileIdAt(const std::filesystem::path& path)
{
    // lstat needs no descriptor; opening and closing the file here would drop the POSIX locks this
    // process holds on it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool isSymlink(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<bool> processHoldsLock(const FileId& file)
{
    std::ifstream in("/proc/locks");
    if (!in) return std::nullopt;
    const long self = static_cast<long>(::getpid());
    std::string line;
    // "1: POSIX  ADVISORY  READ 12592 fe:00:10953089 1073741826 1073742335"; a waiter's line
    // has "->" where the kind stands, and holds nothing.
    while (std::getline(in, line)) {
        char kind[16] = {};
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long ino = 0;
        // %x reads the device numbers as hexadecimal, so fe:00 gives 254 and 0. A waiter's line
        // has a word where the pid is expected, so fewer than five fields convert and it is
        // skipped.
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &major, &minor, &ino) != 5)
            continue;
        const auto dev = static_cast<dev_t>(file.dev);
        if (std::string(kind) == "POSIX" && pid == self && ino == file.ino && major == ::major(dev) &&
            minor == ::minor(dev))
            return true;
    }
    return false;
}

#else

// A file id from the handle would cost opening every file looked at; the existence is what matters
// here, where the file cannot be removed or replaced while SQLite holds it open.
std::optional<FileId> fileIdAt(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    return FileId{};
}

bool isSymlink(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

std::optional<bool> processHoldsLock(const FileId&) { return std::nullopt; }

#endif

namespace connections {
namespace {

struct Entry {
    std::uint64_t generation = 0;
    int live = 0;   // connections of the current generation
    int stale = 0;  // connections of earlier generations, still open
};

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::map<std::string, Entry>& entries()
{
    static std::map<std::string, Entry> e;
    return e;
}

}  // namespace

std::optional<std::uint64_t> join(const std::string& file)
{
    std::lock_guard guard(lock());
    Entry& e = entries()[file];
    // Stale connections keep their entry in the map, so a refused join never leaves a new, empty
    // one behind.
    if (e.stale > 0) return std::nullopt;
    ++e.live;
    return e.generation;
}

void leave(const std::string& file, std::uint64_t generation)
{
    std::lock_guard guard(lock());
    auto it = entries().find(file);
    if (it == entries().end()) return;
    Entry& e = it->second;
    if (generation == e.generation)
        --e.live;
    else
        --e.stale;
    // The next join starts at generation 0 again; the number can repeat because no counted
    // connection still holds it.
    if (e.live <= 0 && e.stale <= 0) entries().erase(it);
}

void markLost(const std::string& file, std::uint64_t generation)
{
    std::lock_guard guard(lock());
    auto it = entries().find(file);
    if (it == entries().end() || it->second.generation != generation) return;
    Entry& e = it->second;
    // Three live at generation 0 become live 0, stale 3, generation 1. When a second of the three
    // reports the same loss, its 0 no longer matches and the call returns above.
    e.stale += e.live;
    e.live = 0;
    ++e.generation;
}

bool isLost(const std::string& file, std::uint64_t generation)
{
    std::lock_guard guard(lock());
    auto it = entries().find(file);
    return it != entries().end() && it->second.generation != generation;
}

// Only a snapshot: another thread may change the counts once the mutex is released, so join tests
// again under its own lock.
bool mayJoin(const std::string& file)
{
    std::lock_guard guard(lock());
    auto it = entries().find(file);
    return it == entries().end() || it->second.stale == 0;
}

}  // namespace connections

}  // namespace bm::store
