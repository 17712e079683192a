#pragma once
// A file of fixed-size records: no header, no count; the count is the size divided by the
// record size (a partial record at the end is not a record).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace bm {

// A file that cannot be read or written. The message says which file and why.
class RecordFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Test hook: with BATTMON_TEST_EXIT_AFTER_WRITE_STEP=N in the environment the process ends
// with this code right after its N-th write step (a record written in place, a temporary file
// written, a rename), as a kill at that moment would.
inline constexpr int kWriteStepExitCode = 86;

class RecordFile {
public:
    // ownerOnly: a file this object creates is readable and writable by its owner alone (0600),
    // whatever the umask; a rewrite keeps whatever mode the file has.
    RecordFile(std::filesystem::path path, std::size_t recordSize, bool ownerOnly = false);

    const std::filesystem::path& path() const { return path_; }
    bool exists() const;
    // Creates the file empty when it is missing (and its folder, when makeFolder).
    void Create(bool makeFolder = false) const;

    // All records in file order; a missing file has none.
    std::vector<std::vector<std::uint8_t>> readAll() const;
    // What a writer does before its first write: removes a temporary file that a killed
    // rewrite left, and proves that the folder and the file can be written, so that an
    // operation touching several files fails before it changed any. Throws RecordFileError
    // naming the folder or the file.
    void prepareWrite() const;
    std::filesystem::path tempFilePath() const;  // beside the file: its name + ".tmp"

    // Rewrites record `index` in place.
    void writeAt(std::size_t index, std::span<const std::uint8_t> record) const;
    // Writes a record behind the last whole one.
    void append(std::span<const std::uint8_t> record) const;
    // Replaces the whole content: a temporary file beside it is written, given the file's
    // owner and mode, and renamed over it, so a crash leaves either the old or the new content.
    void replaceAll(const std::vector<std::vector<std::uint8_t>>& records) const;

    template <typename R>
    std::vector<R> Read() const
    {
        std::vector<R> out;
        for (const auto& b : readAll()) out.push_back(decode(b, static_cast<const R*>(nullptr)));
        return out;
    }
    template <typename R>
    void replace(const std::vector<R>& records) const
    {
        std::vector<std::vector<std::uint8_t>> all;
        for (const auto& r : records) {
            const auto b = encode(r);
            all.emplace_back(b.begin(), b.end());
        }
        replaceAll(all);
    }

private:
    void checkSize(std::span<const std::uint8_t> record) const;
    [[noreturn]] void fail(const std::string& what, const std::string& why) const;
    [[noreturn]] void failFolder(const std::string& why) const;
    void removeStaleTemp() const;
    void createIfMissing() const;

    std::filesystem::path path_;
    std::size_t recordSize_;
    bool ownerOnly_;
};

}  // namespace bm
