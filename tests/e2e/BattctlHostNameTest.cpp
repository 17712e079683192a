// battctl with a station given by host name, on a command that fails before its conversation:
// the name is looked up once the program's application object exists, and nothing of the
// lookup outlives the program.
#include <gtest/gtest.h>

#include "registry/RecordStore.h"
#include "registry/Records.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::runProgram;

namespace {

// One group at `host`, with a control-unit address no frame can carry (a hand-made file: the
// editor refuses it).
void registerUnreachableUnit(const std::string& host)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"station", "add", "--id", "1", "--name", "站", "--ip", "localhost", "--port", "4002", "--unit", "1",
              "--type", "0"},
             {"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "24", "--temps", "6",
              "--tiebars", "5", "--rcaps", "0"}}) {
        const auto r = runProgram("battctl", args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const bm::RecordFile groups = bm::RecordStore().groupRecordFile();
    auto records = groups.readAll();
    ASSERT_EQ(records.size(), 1u);
    bm::TBatGroupRecord g = bm::decodeGroup(records[0]);
    g.TS_Addr = host;
    g.CTRLM_Addr = 99;
    const auto bytes = bm::encode(g);
    groups.replaceAll({{bytes.begin(), bytes.end()}});
}

}  // namespace

TEST(BattctlHostName, ACommandFailingBeforeItsConversation_ExitsWithItsErrorAndNoQtComplaint)
{
    // A name that resolves, and one that never does (no name server is asked for it): its
    // lookup is still running when the command gives up.
    for (const char* host : {"localhost", "no..such.station"}) {
        bmtest::TempRoot root;
        registerUnreachableUnit(host);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"realtime", "--station", "1", "--group", "1"},
              std::vector<std::string>{"history", "--station", "1", "--group", "1", "vol"},
              std::vector<std::string>{"test", "resistance", "--station", "1", "--group", "1"}}) {
            // Twice: a lookup left running crashed the program at its end now and then.
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(std::string(host) + " " + command[0] + " run " + std::to_string(run));
                const auto r = runProgram("battctl", command);
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_NE(r.err.find("CTRLM_Addr=99"), std::string::npos) << r.err;
                EXPECT_EQ(r.err.find("QObject"), std::string::npos) << r.err;
            }
        }
    }
}
