#pragma once
// What the kernel says of a file, read apart from the store's own code: whether this process
// holds a POSIX lock on it (/proc/locks), and its inode.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bmtest {

// 0 when there is no such file.
inline ino_t inodeOf(const std::filesystem::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// None where there is no /proc/locks.
inline std::optional<bool> holdsLockOn(const std::filesystem::path& file)
{
    std::ifstream in("/proc/locks");
    if (!in) return std::nullopt;
    const std::string pid = std::to_string(::getpid());
    const std::string ino = ":" + std::to_string(inodeOf(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        // "1: POSIX  ADVISORY  READ 12592 fe:00:10953089 1073741826 1073742335"; waiters have "->".
        if (w.size() < 6 || w[1] == "->") continue;
        if (w[4] == pid && w[5].size() > ino.size() && w[5].compare(w[5].size() - ino.size(), ino.size(), ino) == 0)
            return true;
    }
    return false;
}

}  // namespace bmtest
