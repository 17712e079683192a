#include "TestCommands.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <memory>

#include "ArgChecks.h"
#include "DeviceSession.h"
#include "GroupLookup.h"
#include "batterytest/CapTestChain.h"
#include "batterytest/RstTestChain.h"
#include "batterytest/TestRunner.h"
#include "batterytest/TestTexts.h"
#include "registry/RecordStore.h"
#include "registry/Records.h"

namespace battctl {
namespace {

enum class Kind { Resistance, Capacity };

struct TestArgs {
    Kind kind = Kind::Resistance;
    int station = 0;
    int group = 0;
    bool follow = false;
    bool cancel = false;
    double interval = 30;
    bool commLog = false;
};

// The unit took the start command but no longer answers: neither success nor failure.
constexpr int kExitMayBeRunning = 3;

int exitFor(const bm::TestChain& chain)
{
    switch (chain.view().outcome) {
    case bm::TestOutcome::Sent:
    case bm::TestOutcome::Over:
    case bm::TestOutcome::Cancelled:
        return 0;
    case bm::TestOutcome::Fault:
        // The unit ended the test with a fault: its line, as shown, says which.
        if (!chain.view().memo.empty()) std::cerr << chain.view().memo.back() << "\n";
        return 1;
    default:
        return 1;  // the cycle's message is on stderr already
    }
}

int runTest(const TestArgs& a)
{
    const auto group = findRegisteredGroup(a.station, a.group);
    if (!group) return 1;
    bm::LinkTarget target = group->target;

    std::unique_ptr<bm::TestChain> chain;
    bm::ExchangeOptions options;
    if (a.kind == Kind::Resistance) {
        chain = std::make_unique<bm::RstTestChain>(group->profile, target, a.follow);
        options = bm::ExchangeOptionsFor(bm::ExchangeWindow::RSTMonitor);
    } else {
        bm::CapTestTiming timing;
        timing.cyclePauseMs = static_cast<int>(std::lround(a.interval * 1000));
        chain = std::make_unique<bm::CapTestChain>(group->profile, target, false, timing);
        options = bm::capMonitorExchangeOptions();
    }

    Session s(options, target, a.commLog);
    bm::TestRunner runner(s.driver(), *chain);
    std::vector<std::string> printed;
    int blocks = 0;
    // A block is printed once; a cycle's six lines every cycle, even when nothing moved.
    auto print = [&](const std::vector<std::string>& lines) {
        if (lines.empty() || (lines == printed && lines.size() == 1)) return;
        if (blocks++ > 0 && a.kind == Kind::Capacity) std::cout << "\n";
        for (const auto& l : lines) std::cout << l << "\n";
        std::cout << std::flush;
        printed = lines;
    };
    QObject::connect(&runner, &bm::TestRunner::acted, [&](const bm::Action& act) {
        // Once a test may be running, a link failure is silence like any other: the chain says
        // what it means.
        if (s.isLinkError(act) && !chain->view().testMayRun) s.linkFailed();
    });
    // Resistance: each line as it appears or changes (the command line once, then the status).
    auto printChangedLines = [&](const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i >= printed.size() || printed[i] != lines[i]) std::cout << lines[i] << "\n";
        std::cout << std::flush;
        printed = lines;
    };
    bool lossSaid = false;
    QObject::connect(&runner, &bm::TestRunner::changed, [&] {
        const bm::TestView& v = chain->view();
        const bool over = v.outcome != bm::TestOutcome::Running;
        if (v.unanswered) {
            // Said once per loss; --follow goes on asking, as the window does.
            if (!lossSaid)
                std::cerr << v.memo.front() << "\n"
                          << "battctl: the unit took the start command but does not answer now; the test may still be "
                             "running on it (stop it with --cancel)\n"
                          << std::flush;
            lossSaid = true;
            if (!a.follow) s.finish(kExitMayBeRunning);
            return;
        }
        lossSaid = false;
        if (a.kind == Kind::Resistance) {
            printChangedLines(v.memo);
        } else if (over || s.driver().engine().state().ReqTag == bm::kTagReadState) {
            // Capacity: a whole block, once the next state read is under way (or the test is over).
            print(v.memo);
            if (!a.follow && !v.memo.empty()) s.finish(0);
        }
        if (over) s.finish(exitFor(*chain));
    });
    if (a.cancel)
        runner.startCancel();
    else
        runner.start();
    return s.run();
}

}  // namespace

void addTestCommands(CLI::App& app, int& exitCode)
{
    auto* test = app.add_subcommand("test", "start a battery test of a registered group, as the test windows do");
    test->require_subcommand(1);
    struct Sub {
        const char* name;
        Kind kind;
        const char* help;
    };
    for (const Sub& sub : {Sub{"resistance", Kind::Resistance,
                               "internal-resistance test: prints \"测试命令已发送!\" once the unit took the command; "
                               "--follow: then its status line as it changes until the test ends"},
                           Sub{"capacity", Kind::Capacity,
                               "capacity test: prints the first state the unit reports; "
                               "--follow: the status lines of every cycle until the test is over"}}) {
        auto a = std::make_shared<TestArgs>();
        a->kind = sub.kind;
        auto* cmd = test->add_subcommand(sub.name, sub.help);
        cmd->add_option("--station", a->station, "station number (TS_ID)")->required()->check(stationNumber());
        cmd->add_option("--group", a->group, "group number within the station (BatGroupID)")
        ->required()
        ->check(groupNumber());
        auto* follow = cmd->add_flag("--follow", a->follow, "follow the test until it is over");
        cmd->add_flag("--cancel", a->cancel, "only cancel the group's running test")->excludes(follow);
        if (sub.kind == Kind::Capacity)
            cmd->add_option("--interval", a->interval, "seconds between two measurement cycles (default 30)")
                ->check(CLI::Range(0.1, 3600.0));
        cmd->add_flag("--comm-log", a->commLog, "write the communication log (Log/Commlog<date>.log)");
        cmd->callback([a, &exitCode] { exitCode = runTest(*a); });
    }
}

}  // namespace battctl
