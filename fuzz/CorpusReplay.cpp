// Every file of a fuzz target's corpus (the seeds and each crash found and fixed since) through
// the target's entry, in the ordinary build: a fixed crash stays fixed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzInput.h"
#include "FuzzTargets.h"

// With BATTMON_FUZZ_REPLAY defined each listed name becomes its own FuzzEntry_ function, so the
// targets can be linked into one program.
#define BATTMON_DECLARE_ENTRY(name) BATTMON_FUZZ_TARGET(name);
BATTMON_FUZZ_TARGET_LIST(BATTMON_DECLARE_ENTRY)

namespace {
namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

// The name serves twice, as the corpus subfolder and as the test's suffix, so it must match the
// folder that holds the seeds.
#define BATTMON_TARGET_ROW(name) Target{#name, &FuzzEntry_##name},
const Target kTargets[] = {BATTMON_FUZZ_TARGET_LIST(BATTMON_TARGET_ROW)};

class FuzzCorpus : public testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryFileRunsThrough)
{
    const fs::path dir = fs::path(BATTMON_FUZZ_CORPUS_DIR) / GetParam().name;
    std::vector<fs::path> files;
    // With ec a missing folder gives an empty loop and a failed assertion showing the path,
    // instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    ASSERT_FALSE(ec) << dir << ": " << ec.message();
    ASSERT_FALSE(files.empty()) << "no seed in " << dir;
    // Directory order is unspecified; sorting makes each run take the files in the same order.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& p) { return std::string(p.param.name); });
}  // namespace
