#include "HistoryCommands.h"

#include <iostream>
#include <memory>
#include <sstream>

#include "DeviceSession.h"
#include "HistoryOutput.h"
#include "history/CapReader.h"
#include "history/HistoryReader.h"
#include "records/LogRecords.h"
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

// The capacity log: the first big record, then the second when the log head counts more than
// one (the window's two pages).
int RunCap(const HistoryArgs& a, const bm::TBatGroupRecord& rec, const bm::TRegProfile& profile)
{
    const bm::CapLayout layout = bm::CapLayoutOf(profile, rec.EquiType);
    bm::LinkTarget target = bm::TargetOf(rec);
    ResolvePeer(target);
    Session s(bm::CapExchangeWindow(rec.EquiType), target, a.commLog);
    bm::CapReader reader(s.driver(), rec, layout);
    reader.onAction = [&](const bm::Action& act) {
        if (s.isLinkError(act)) s.linkFailed();
    };
    reader.onFinished = [&](bm::CapReader::Result r, int page) {
        switch (r) {
        case bm::CapReader::Result::PageReady:
            if (page == 0 && reader.walk().bigRecordCount() > 1 && reader.readSecond()) return;
            s.finish(0);
            break;
        case bm::CapReader::Result::Empty: s.finish(0); break;
        case bm::CapReader::Result::Error:
            std::cerr << "battctl: the walk stopped: " << reader.error() << "\n";
            s.finish(1);
            break;
        default: s.finish(1); break;
        }
    };
    reader.start();
    const int rc = s.run();
    if (rc != 0) return rc;
    std::vector<bm::CapRecord> records;
    for (int page : {0, 1})
        if (const auto& r = reader.walk().record(page)) records.push_back(*r);
    std::ostringstream out;
    if (a.json)
        PrintCapJson(out, records);
    else if (!records.empty())
        PrintCapText(out, rec, records);
    std::cout << out.str() << std::flush;
    return 0;
}

void PrintLogRecords(std::ostream& out, const HistoryArgs& a, const bm::TBatGroupRecord& rec, bm::LogKind kind,
                     const bm::HistoryReader& reader)
{
    const auto& rows = reader.walk().RecWords;
    switch (kind) {
    case bm::LogKind::Month: {
        const auto records = bm::DecodeMonthRecords(rows);
        if (a.json) PrintMonthJson(out, records);
        else if (!records.empty()) PrintMonthText(out, rec, records);
        break;
    }
    case bm::LogKind::Event: {
        const auto records = bm::DecodeEventRecords(rows);
        if (a.json) PrintEventJson(out, rec.EquiType, records);
        else if (!records.empty()) PrintEventText(out, rec, records);
        break;
    }
    case bm::LogKind::Alarm: {
        const auto records = bm::DecodeAlarmRecords(rows);
        if (a.json) PrintAlarmJson(out, rec.EquiType, records);
        else if (!records.empty()) PrintAlarmText(out, rec, records);
        break;
    }
    default:
        if (a.json)
            PrintHistoryJson(out, reader.records());
        else if (!reader.records().empty())
            PrintHistoryText(out, rec, kind, reader.records(), bm::HistoryPointsRead(kind, rec).value_or(0));
        break;
    }
}

int RunHistory(const HistoryArgs& a)
{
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
    if (a.kind == "cap") return RunCap(a, *rec, *profile);
    const bm::LogKind kind = *bm::LogKindFromName(a.kind);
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
    PrintLogRecords(out, a, *rec, kind, reader);
    std::cout << out.str() << std::flush;
    return 0;
}

}  // namespace

void AddHistoryCommands(CLI::App& app, int& exitCode)
{
    auto a = std::make_shared<HistoryArgs>();
    auto* cmd = app.add_subcommand("history",
                                   "walk a log of a registered group: what its history window shows, or --json");
    cmd->add_option("--station", a->station, "station number (TS_ID)")->required();
    cmd->add_option("--group", a->group, "group number within the station (BatGroupID)")->required();
    cmd->add_option("KIND", a->kind, "vol, rst, groupvi, tmpr, inter, cap, month, event or alarm")
        ->required()
        ->check(CLI::IsMember({"vol", "rst", "groupvi", "tmpr", "inter", "cap", "month", "event", "alarm"}));
    cmd->add_flag("--json", a->json, "print {\"records\": [...]} in walk order");
    cmd->add_flag("--comm-log", a->commLog, "write the communication log (Log/Commlog<date>.log)");
    cmd->callback([a, &exitCode] { exitCode = RunHistory(*a); });
}

}  // namespace battctl
