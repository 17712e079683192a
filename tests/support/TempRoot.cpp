/*
 * Gives a test a program root of its own: a new folder that BATTMON_HOME names until the object
 * goes, when the old value returns and the folder is deleted. The variable belongs to the whole
 * process, so roots that overlap must be destroyed in reverse order.
 */
#include "support/TempRoot.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/Gbk.h"
#include "platform/ProgramRoot.h"

namespace bmtest {

TempRoot::TempRoot()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("battmon-test-" + std::to_string(rd()));
        // False when the name exists already, so a folder of another process is not taken over;
        // the next random number is tried.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            break;
        }
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary program root");
    if (const char* h = std::getenv("BATTMON_HOME")) {
        hadHome_ = true;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        previousHome_ = h;
    }
    setenv("BATTMON_HOME", path_.c_str(), 1);
}

TempRoot::~TempRoot()
{
    if (hadHome_)
        setenv("BATTMON_HOME", previousHome_.c_str(), 1);
    else
        unsetenv("BATTMON_HOME");
    std::error_code ec;
    // With ec a failed removal leaves files behind instead of throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string readFileBytes(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeFileBytes(const std::filesystem::path& p, const std::string& bytes)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path binDir()
{
    if (const char* d = std::getenv("BATTMON_BIN_DIR")) return d;
    return BATTMON_TEST_BIN_DIR;
}

std::filesystem::path sourceDir() { return BATTMON_TEST_SOURCE_DIR; }

std::string globalLogText()
{
    std::string all;
    std::error_code ec;
    // With ec a missing Log folder gives no entries, and so an empty text.
    for (const auto& f : std::filesystem::directory_iterator(bm::logDir(), ec))
        if (f.path().filename().string().rfind("GlobalLog", 0) == 0) all += bm::fromGbk(readFileBytes(f.path()));
    return all;
}

std::size_t occurrences(const std::string& hay, const std::string& needle)
{
    std::size_t n = 0;
    // Moving on by one finds "aa" twice in "aaa".
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

}  // namespace bmtest
