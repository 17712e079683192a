/*
 * Takes one real-time reading of a registered group and prints it. The group's record and profile
 * determine how many values the chain expects; the reader drives the chain over the session's
 * link, and its signals report link errors and the end to the session. The output is made from the
 * chain's reading only after the session has returned success.
 */
#include "RealtimeCommands.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <sstream>

#include "ArgChecks.h"
#include "DeviceSession.h"
#include "GroupLookup.h"
#include "RealtimeOutput.h"
#include "realtime/RealtimeReader.h"
#include "registry/RecordStore.h"
#include "registry/Records.h"

namespace battctl {
namespace {

// Written by the option parser and read by the callback, which share it through a shared_ptr.
struct RealtimeArgs {
    int station = 0;
    int group = 0;
    bool json = false;
    bool commLog = false;
};

int runRealtime(const RealtimeArgs& a)
{
    const auto group = findRegisteredGroup(a.station, a.group);
    if (!group) return 1;
    const bm::TBatGroupRecord* rec = &group->rec;
    const bm::TRegProfile& profile = group->profile;
    const bm::RealtimeCounts counts = bm::realtimeCountsFor(rec->EquiType, rec->BatCount, rec->TieBarRSTCount,
                                                            rec->BatTemperatureCount, rec->RCapCount, profile);
    // Session, chain and reader are declared in this order because the reader uses both others and
    // must be destroyed first.
    Session s(bm::ExchangeWindow::InfoMonitor, group->target, a.commLog);
    bm::RealtimeChain chain(profile, rec->EquiType, counts);
    bm::RealtimeReader reader(s.driver(), chain);
    QObject::connect(&reader, &bm::RealtimeReader::acted, [&](const bm::Action& act) {
        if (s.isLinkError(act)) s.linkFailed();
    });
    // Only a complete reading gives 0. The error text is printed for a fault alone; other
    // incomplete ends just return 1.
    QObject::connect(&reader, &bm::RealtimeReader::finished, [&](bm::RealtimeReader::Result r) {
        if (r == bm::RealtimeReader::Result::Fault)
            std::cerr << "battctl: the reading stopped: " << reader.error() << "\n";
        s.finish(r == bm::RealtimeReader::Result::Complete ? 0 : 1);
    });
    reader.start();
    const int rc = s.run();
    // A failed reading prints nothing on standard output, so a script never sees a partial result.
    if (rc != 0) return rc;
    const ReadingHeader header{rec->TS_Name, rec->BatGroupName, rec->TS_ID, rec->BatGroupID};
    // Collected in a string first and then written in one piece.
    std::ostringstream out;
    if (a.json)
        printReadingJson(out, header, chain.reading());
    else
        printReadingText(out, header, chain.reading());
    std::cout << out.str() << std::flush;
    return 0;
}

}  // namespace

void addRealtimeCommands(CLI::App& app, int& exitCode)
{
    auto a = std::make_shared<RealtimeArgs>();
    auto* cmd = app.add_subcommand(
        "realtime", "one real-time reading of a registered group: what the real-time window shows, or --json");
    cmd->add_option("--station", a->station, "station number (TS_ID)")->required()->check(stationNumber());
    cmd->add_option("--group", a->group, "group number within the station (BatGroupID)")
        ->required()
        ->check(groupNumber());
    cmd->add_flag("--json", a->json, "print one JSON object");
    cmd->add_flag("--comm-log", a->commLog, "write the communication log (Log/Commlog<date>.log)");
    cmd->callback([a, &exitCode] { exitCode = runRealtime(*a); });
}

}  // namespace battctl
