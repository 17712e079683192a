#include "HistoryCommands.h"

#include <QDate>
#include <iostream>
#include <optional>
#include <memory>
#include <sstream>

#include "DeviceSession.h"
#include "HistoryOutput.h"
#include "history/HistoryKeeping.h"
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
    bool stored = false;
    std::string from;
    std::string to;
};

// "yyyy-MM-dd", or empty for an open end.
std::optional<QDate> DateArg(const std::string& text, const char* name)
{
    if (text.empty()) return QDate();
    const QDate d = QDate::fromString(QString::fromStdString(text), "yyyy-MM-dd");
    if (!d.isValid()) {
        std::cerr << "battctl: " << name << " wants a date as yyyy-MM-dd, not \"" << text << "\"\n";
        return std::nullopt;
    }
    return d;
}

// The kept records of the group, without asking the device.
int PrintStored(const HistoryArgs& a, const bm::TBatGroupRecord& rec, bm::LogKind kind)
{
    const auto from = DateArg(a.from, "--from");
    const auto to = DateArg(a.to, "--to");
    if (!from || !to) return 2;
    bm::store::HistoryStore store;
    const auto kept = bm::StoredRecords(store, kind, rec.TS_ID, rec.BatGroupID, *from, *to);
    if (!kept) {
        std::cerr << "battctl: 读取已存记录失败: " << kept.error << "\n";
        return 1;
    }
    std::vector<bm::HistoryRecord> records;
    for (const QJsonObject& o : kept.value) {
        if (auto r = bm::HistoryRecordFromJson(kind, o)) records.push_back(std::move(*r));
        else std::cerr << "battctl: a kept record that is not a " << a.kind << " record was left out\n";
    }
    std::ostringstream out;
    if (a.json)
        PrintHistoryJson(out, records);
    else if (!records.empty())
        PrintHistoryText(out, rec, kind, records, bm::HistoryPointsRead(kind, rec).value_or(0));
    std::cout << out.str() << std::flush;
    return 0;
}

// Every walk is kept; a store that fails is said on stderr and the walk's result stands.
void Keep(const bm::TBatGroupRecord& rec, bm::LogKind kind, const std::vector<bm::HistoryRecord>& records)
{
    const auto timed = bm::TimedRecords(records);
    if (timed.empty()) return;
    bm::store::HistoryStore store;
    auto st = store.open();
    if (st) st = store.put(bm::StoreKindOf(kind), rec.TS_ID, rec.BatGroupID, bm::StoredRecordsOf(timed));
    if (!st) std::cerr << "battctl: " << bm::KeepFailureText(kind, rec.TS_ID, rec.BatGroupID, st.error) << "\n";
}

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
    if (a.stored) return PrintStored(a, *rec, kind);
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
    Keep(*rec, kind, reader.records());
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
    cmd->add_flag("--stored", a->stored, "print the records kept in History.db instead of asking the device");
    cmd->add_option("--from", a->from, "with --stored: first date, yyyy-MM-dd")->needs("--stored");
    cmd->add_option("--to", a->to, "with --stored: last date, yyyy-MM-dd")->needs("--stored");
    cmd->callback([a, &exitCode] { exitCode = RunHistory(*a); });
}

}  // namespace battctl
