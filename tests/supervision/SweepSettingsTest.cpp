// [Sweep] of battmon.ini: every link at once unless the file says otherwise.
#include <gtest/gtest.h>

#include <fstream>

#include "supervision/SweepSettings.h"
#include "support/TempRoot.h"

using namespace bm;

// Section, key and the word "no" are matched without regard to case; an unreadable value or
// another section leaves the default, which is parallel.
TEST(SweepSettings, ParallelUnlessTheFileSaysOtherwise)
{
    bmtest::TempRoot root;
    struct Case {
        const char* text;  // nullptr: no file
        bool parallel;
    };
    for (const auto& c : {Case{nullptr, true}, Case{"[Sweep]\nparallel=0\n", false}, Case{"[sweep]\nParallel = no\n", false},
                          Case{"[Sweep]\nparallel=1\n", true}, Case{"[Sweep]\nparallel=maybe\n", true},
                          Case{"[Other]\nparallel=0\n", true}}) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        const auto file = root / kSweepConfigFile;
        // Each case starts without the file of the one before.
        std::filesystem::remove(file);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // load() reads it.
        if (c.text) std::ofstream(file) << c.text;
        EXPECT_EQ(SweepSettings::load(file).parallel, c.parallel);
        EXPECT_EQ(SweepSettings::load().parallel, c.parallel) << "the program root's file";
    }
}
