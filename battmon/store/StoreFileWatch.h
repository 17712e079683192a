#pragma once
// What a connection needs to notice that it no longer stands for the file at its path: the
// identity of files, whether this process still holds a POSIX lock on one, and the process-wide
// list of connections per database file.
//
// SQLite's locks are POSIX locks: they belong to the process and die when any descriptor of the
// file is closed, by whichever code. SQLite also shares one record of each file's locks and
// shared memory among all connections of the process. So once the locks are lost (or another
// program, no longer kept out, removed the -wal and -shm files), a connection opened afresh
// would join that stale record: the file can be opened again only after every connection of
// the process that had it open has let go of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace bm::store {

// Device and inode number; all zeros on Windows, where a file replaced at its path is not told apart.
struct FileId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
    auto operator<=>(const FileId&) const = default;
};

// The file itself at `path` (a symbolic link is not followed); none when there is no such file.
std::optional<FileId> fileIdAt(const std::filesystem::path& path);
bool isSymlink(const std::filesystem::path& path);

// Whether this process holds any POSIX lock on the file, from /proc/locks; none when that cannot
// be told (no /proc/locks; always on Windows, whose locks do not die with another descriptor).
std::optional<bool> processHoldsLock(const FileId& file);

// The connections of this process per database file (by its path, as SQLite names it). A
// connection joins when opened and leaves when closed; once one of them finds the file lost, all
// of that generation are stale and no new connection may join until the last of them has left.
// By path, not by file: a file made anew at the path shares its -shm file's name with the lost
// one, which stale connections may still be writing into.
namespace connections {
// The generation joined; none while stale connections still hold the file.
std::optional<std::uint64_t> join(const std::string& file);
void leave(const std::string& file, std::uint64_t generation);
// Every connection of this generation is stale from now on.
void markLost(const std::string& file, std::uint64_t generation);
bool isLost(const std::string& file, std::uint64_t generation);
// Whether a connection may join now.
bool mayJoin(const std::string& file);
}  // namespace connections

}  // namespace bm::store
