#include "HistoryCommands.h"

#include <iostream>
#include <memory>
#include <sstream>

#include "DeviceSession.h"
#include "HistoryOutput.h"
#include "history/HistoryReader.h"
#include "registry/RecordStore.h"

namespace battctl {
namespace {

struct HistoryArgs {
    int station = 0;
    int group = 0;
    std::string kind;
    bool json = false;
    bool commLog = false;
};

int RunHistory(const HistoryArgs& a)
{
    const bm::LogKind kind = *bm::LogKindFromName(a.kind);
    const bm::RecordStore store;
    const auto rec = store.GetGroup(a.station, a.group);
    if (!rec) {
        std::cerr << "battctl: no group " << a.group << " at station " << a.station << "\n";
        return 1;
    }
    const auto profile = bm::ProfileOf(rec->EquiType);
    if (!profile) {
        std::cerr << "Equipment type is unknown,EquiType=" << int(rec->EquiType) << "\n";
        return 1;
    }
    if (!bm::HasLog(*profile, kind)) {
        std::cerr << "battctl: equipment type " << int(rec->EquiType) << " keeps no " << a.kind << " log\n";
        return 2;
    }
    const bm::HistoryOptions opts = bm::HistoryOptionsFor(kind);
    bm::LinkTarget target = bm::TargetOf(*rec);
    ResolvePeer(target);
    Session s(opts.window, target, a.commLog);
    bm::HistoryReader reader(s.driver(), *rec, opts, *profile);
    reader.onAction = [&](const bm::Action& act) {
        if (s.isLinkError(act)) s.linkFailed();
    };
    reader.onFinished = [&](bm::HistoryReader::Result r) {
        switch (r) {
        case bm::HistoryReader::Result::Complete:
        case bm::HistoryReader::Result::Empty: s.finish(0); break;
        case bm::HistoryReader::Result::Error:
            std::cerr << "battctl: the walk stopped: " << reader.error() << "\n";
            s.finish(1);
            break;
        default: s.finish(1); break;
        }
    };
    reader.start();
    const int rc = s.run();
    if (rc != 0) return rc;
    std::ostringstream out;
    if (a.json)
        PrintHistoryJson(out, reader.records());
    else if (!reader.records().empty())
        PrintHistoryText(out, *rec, kind, reader.records(), bm::HistoryPointsRead(kind, *rec).value_or(0));
    std::cout << out.str() << std::flush;
    return 0;
}

}  // namespace

void AddHistoryCommands(CLI::App& app, int& exitCode)
{
    auto a = std::make_shared<HistoryArgs>();
    auto* cmd = app.add_subcommand("history",
                                   "walk a measurement log of a registered group: what its history window shows, or --json");
    cmd->add_option("--station", a->station, "station number (TS_ID)")->required();
    cmd->add_option("--group", a->group, "group number within the station (BatGroupID)")->required();
    cmd->add_option("KIND", a->kind, "vol, rst, groupvi, tmpr or inter")
        ->required()
        ->check(CLI::IsMember({"vol", "rst", "groupvi", "tmpr", "inter"}));
    cmd->add_flag("--json", a->json, "print {\"records\": [...]} in walk order");
    cmd->add_flag("--comm-log", a->commLog, "write the communication log (Log/Commlog<date>.log)");
    cmd->callback([a, &exitCode] { exitCode = RunHistory(*a); });
}

}  // namespace battctl
