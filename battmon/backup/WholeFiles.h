#pragma once
// Files read and written whole, for the backups: a copy goes into folders other people may write
// (a shared drive, a USB stick), so nothing at a name of ours is ever opened for writing. A file
// is written under a fresh temporary name beside its target, created new (never through a file or
// link someone put there), and renamed onto the target, which replaces whatever is at that name
// without following it. Temporary files a killed copy left behind go at the next write.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bm {

// The parameter files are a few kilobytes and a device backup 242 000 bytes: nothing larger is
// read into memory.
inline constexpr std::size_t kLargestCopy = 16u << 20;

struct ReadResult {
    enum Status { Read, Missing, NotAFile, TooLarge, Failed } status = Failed;
    std::vector<std::uint8_t> bytes;  // when Read
    std::string error;                // otherwise: what, with the path (for developers)
};
// The whole of a regular file of at most maxBytes. A FIFO or device at the name is not opened
// for long: it is no file of ours.
ReadResult readFileWhole(const std::filesystem::path& file, std::size_t maxBytes = kLargestCopy);

struct FileMode {
    // nullopt: the mode of the file it replaces, or the defaults for a new one.
    std::optional<std::filesystem::perms> perms;
    // The owner of the file it replaces, where permitted (a rewrite by root in Data must not take
    // the file from the service user). Never for a folder someone else may write.
    bool keepOwner = false;
};
inline constexpr std::filesystem::perms kOwnerOnly =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// A file written whole beside its target, put in place by commit(). An uncommitted one is removed
// when the object goes, so several files can be made ready before any of them replaces one.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    ~StagedFile();

    // Writes the temporary file (leftovers of earlier copies to this target removed first).
    // nullopt when written, otherwise what went wrong, with the path.
    std::optional<std::string> write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                     FileMode mode = {});
    // Renames it onto the target. nullopt when done.
    std::optional<std::string> commit();
    const std::filesystem::path& target() const { return target_; }

private:
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temp_;  // empty when nothing is pending
};

// Writes `bytes` as `target`. nullopt when written, otherwise what went wrong, with the path.
std::optional<std::string> writeFileWhole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                          FileMode mode = {});

// Copies `source` into `folder` under its own name. nullopt when copied, otherwise what went
// wrong, with the paths.
std::optional<std::string> copyFileInto(const std::filesystem::path& source, const std::filesystem::path& folder,
                                        FileMode mode = {});

// Whether a name in a folder is a temporary file of ours for `target` (also of older versions,
// which named it ".<name>.part<pid>").
bool isLeftoverOf(const std::filesystem::path& target, const std::string& name);

}  // namespace bm
