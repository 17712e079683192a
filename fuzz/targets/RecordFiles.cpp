// The record files of Data as they may lie on disk: the bytes cut into records of each kind and
// decoded, then read back through RecordFile from a real file.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "FuzzInput.h"
#include "registry/RecordFile.h"
#include "registry/Records.h"

namespace {
// Runs the input through the record decoders twice: straight from memory, cut at each type's
// kSize, then from a temporary file through RecordFile. The memory pass compares no results; the
// file pass also checks how many group records come back.
template <class R>
void decodeAll(std::span<const std::uint8_t> bytes)
{
    // A short tail is skipped: were kSize 100, 250 bytes would give records at 0 and 100, and 200
    // + 100 > 250 ends the loop.
    for (std::size_t at = 0; at + R::kSize <= bytes.size(); at += R::kSize) {
        // The null pointer only carries the type R to decode; there is no object behind it.
        const R r = bm::decode(bm::RecordBytes(bytes.subspan(at, R::kSize)), static_cast<const R*>(nullptr));
        const auto again = bm::encode(r);
        (void)again;
    }
}
}  // namespace

BATTMON_FUZZ_TARGET(RecordFiles)
{
    using namespace bm;
    std::span<const std::uint8_t> bytes(data, size);
    decodeAll<TTSRecord>(bytes);
    decodeAll<TTotalInfoRecord>(bytes);
    decodeAll<TUserRecord>(bytes);
    for (std::size_t at = 0; at + TBatGroupRecord::kSize <= bytes.size(); at += TBatGroupRecord::kSize) {
        const auto g = decodeGroup(RecordBytes(bytes.subspan(at, TBatGroupRecord::kSize)));
        targetOf(g);
    }

    // The process id keeps fuzzers running side by side off each other's file.
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("battmon-fuzz-records-" + std::to_string(getpid()) + ".dat");
    {
        // The inner block closes the stream, so the bytes are written out before RecordFile opens
        // the path.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const RecordFile groups(file, TBatGroupRecord::kSize);
        const auto records = groups.Read<TBatGroupRecord>();
        if (records.size() != size / TBatGroupRecord::kSize) bmfuzz::finding();
        RecordFile(file, TTSRecord::kSize).Read<TTSRecord>();
        RecordFile(file, TUserRecord::kSize).Read<TUserRecord>();
    } catch (const RecordFileError&) {
    }
    std::error_code ec;
    // With an error_code, a failed removal doesn't throw out of the target.
    std::filesystem::remove(file, ec);
    return 0;
}
