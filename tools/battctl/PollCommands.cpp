#include "PollCommands.h"
#include "Printable.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>

#include "alerts/AlertManagers.h"
#include "SweepRunner.h"
#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"

namespace battctl {
namespace {

struct PollOptions {
    int sweeps = 0;  // 0: until stopped
    int intervalS = 30;
    bool commLog = false;
};

void PrintGroups(const std::vector<bm::TGroupEntry>& entries)
{
    for (const auto& e : entries)
        std::printf("%s\t%s\t0x%04X\t%s\t%s\n", Printable(e.Rec.TS_Name).c_str(), Printable(e.Rec.BatGroupName).c_str(),
                    e.AlarmWord, e.Linked ? "linked" : "unlinked",
                    e.CollectTime.empty() ? "-" : Printable(e.CollectTime).c_str());
    std::fflush(stdout);
}

int RunPoll(const PollOptions& o)
{
    int argc = 1;
    char argv0[] = "battctl";
    char* argv[] = {argv0, nullptr};
    QCoreApplication app(argc, argv);
    // Messages of the sweep go to stderr as their bare text; questions are declined.
    bm::StderrDialogs dialogs(bm::StderrDialogs::Lines::TextOnly);
    bm::Dialogs* previous = bm::setDialogs(&dialogs);
    bm::SetCommLogEnabled(o.commLog);
    int rc = 0;
    int done = 0;
    // A sweep may end inside StartSweep (no group can be asked): quit() before exec() would be
    // lost, so the run remembers that it is over and exec() is not entered.
    bool finished = false;
    auto finish = [&](int code) {
        rc = code;
        finished = true;
        QCoreApplication::quit();
    };
    bm::AlertManagers alerts;
    {
        bm::SweepRunner runner;
        QTimer next;
        next.setSingleShot(true);

        // The load and start of one sweep; false when there is nothing to poll.
        auto startSweep = [&]() -> bool {
            runner.Load();
            const char* refusal = !runner.groupFileFound() ? "蓄电池组文件不存在,请先设置参数!"
                                  : runner.entries().empty() ? "请先设置参数!"
                                                             : nullptr;
            if (refusal) {
                std::fprintf(stderr, "%s\n", refusal);
                return false;
            }
            runner.StartSweep();
            return true;
        };
        auto afterSweep = [&] {
            ++done;
            if (o.sweeps > 0 && done >= o.sweeps) {
                finish(0);
                return;
            }
            next.start(o.intervalS * 1000);
        };
        QObject::connect(&next, &QTimer::timeout, [&] {
            if (!startSweep()) finish(1);
        });
        QObject::connect(&runner, &bm::SweepRunner::alarmQueued, [](const QString& text) {
            std::printf("%s\n", Printable(text.toStdString()).c_str());
            std::fflush(stdout);
        });
        QObject::connect(&runner, &bm::SweepRunner::sweepEnded, [&](bool, int) {
            PrintGroups(runner.entries());
            afterSweep();
        });
        QObject::connect(&runner, &bm::SweepRunner::groupProblem, [](const QString& text) {
            std::fprintf(stderr, "%s\n", Printable(text.toStdString()).c_str());
        });

        if (!startSweep())
            rc = 1;
        else if (!finished)
            app.exec();
        runner.ReleaseLink();
    }
    // A counted run ends only when the workers have tried every text it queued.
    if (o.sweeps > 0 && !alerts.Drain(std::chrono::minutes(10))) {
        std::fprintf(stderr, "battctl: the alert workers did not try every queued text within 10 minutes\n");
        rc = 1;
    }
    bm::setDialogs(previous);
    return rc;
}

}  // namespace

void AddPollCommands(CLI::App& app, int& exitCode)
{
    auto o = std::make_shared<PollOptions>();
    auto* poll = app.add_subcommand(
        "poll",
        "the supervision sweep over the program root's groups: prints each alarm text when it is queued, and after "
        "each sweep one line per group (station, group, alarm word, linked|unlinked, collect time; tab-separated)");
    poll->add_option("--sweeps", o->sweeps, "stop after N sweeps (default: go on until stopped)")->check(CLI::PositiveNumber);
    poll->add_option("--interval", o->intervalS, "seconds from the end of a sweep to the next (default 30)")
        ->check(CLI::Range(1, 86400));
    poll->add_flag("--comm-log", o->commLog, "write the communication log (Log/Commlog<date>.log)");
    poll->callback([o, &exitCode] { exitCode = RunPoll(*o); });
}

}  // namespace battctl
