#pragma once
// A fresh program root in a temporary folder, named by BATTMON_HOME while the object lives.
#include <filesystem>
#include <string>

namespace bmtest {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
    std::string previousHome_;
    bool hadHome_ = false;
};

// Whole file as bytes; empty when missing.
std::string readFileBytes(const std::filesystem::path& p);
void writeFileBytes(const std::filesystem::path& p, const std::string& bytes);

// Every global log of the program root's Log folder, as UTF-8.
std::string globalLogText();
// How often `needle` stands in `hay` (overlaps counted).
std::size_t occurrences(const std::string& hay, const std::string& needle);

// Folder of the built programs (battsim, battctl, ...), from the build.
std::filesystem::path binDir();
// The source tree (fixtures, scenario files).
std::filesystem::path sourceDir();

}  // namespace bmtest
