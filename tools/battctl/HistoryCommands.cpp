/*
 * Prints one log of a battery group, either walked from the device or taken from the local store.
 * runHistory checks dates, group and log support, then branches: printStored for kept records,
 * runCap for the capacity log, and its own HistoryReader walk for the rest. Both walks connect
 * their handlers, start the reader, run the Session's loop until finish is called, then keep the
 * records and print them, in that order. The three paths each fill a Records and end in print, so
 * the output form does not depend on the source.
 */
#include "HistoryCommands.h"

#include <QDate>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "ArgChecks.h"
#include "DeviceSession.h"
#include "GroupLookup.h"
#include "HistoryOutput.h"
#include "history/CapReader.h"
#include "history/HistoryKeeping.h"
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
    // Chooses the store over the device; from and to are accepted only together with it.
    bool stored = false;
    std::string from;
    std::string to;
};

// The records a command prints, whether read from the device or kept in the store.
struct Records {
    std::vector<bm::HistoryRecord> measurements;
    std::vector<bm::CapRecord> cap;
    std::vector<bm::MonthRecord> month;
    std::vector<bm::EventRecord> event;
    std::vector<bm::AlarmRecord> alarm;
};

// Only the list that matches a.kind is read. The JSON printers run on an empty list too, while the
// text form then prints nothing at all.
void print(const HistoryArgs& a, const bm::TBatGroupRecord& rec, const Records& r)
{
    std::ostringstream out;
    if (a.kind == "cap") {
        if (a.json) printCapJson(out, r.cap);
        else if (!r.cap.empty()) printCapText(out, rec, r.cap);
    } else if (a.kind == "month") {
        if (a.json) printMonthJson(out, r.month);
        else if (!r.month.empty()) printMonthText(out, rec, r.month);
    } else if (a.kind == "event") {
        if (a.json) printEventJson(out, rec.EquiType, r.event);
        else if (!r.event.empty()) printEventText(out, rec, r.event);
    } else if (a.kind == "alarm") {
        if (a.json) printAlarmJson(out, rec.EquiType, r.alarm);
        else if (!r.alarm.empty()) printAlarmText(out, rec, r.alarm);
    } else {
        // The kinds with record types of their own are handled above. The name left over must be
        // one logKindFromName knows, as the result is dereferenced directly; the IsMember check on
        // KIND limits what gets here.
        const bm::LogKind kind = *bm::logKindFromName(a.kind);
        if (a.json) printHistoryJson(out, r.measurements);
        else if (!r.measurements.empty())
            printHistoryText(out, rec, kind, r.measurements, bm::historyPointsRead(kind, rec).value_or(0));
    }
    std::cout << out.str() << std::flush;
}

// "yyyy-MM-dd", or empty for an open end.
std::optional<QDate> dateArg(const std::string& text, const char* name)
{
    // An open end is a null QDate inside a filled optional, while nullopt means the text was no
    // date. Callers therefore test the optional first and isValid() second.
    if (text.empty()) return QDate();
    const QDate d = QDate::fromString(QString::fromStdString(text), "yyyy-MM-dd");
    if (!d.isValid()) {
        std::cerr << "battctl: " << name << " wants a date as yyyy-MM-dd, not \"" << text << "\"\n";
        return std::nullopt;
    }
    return d;
}

// Decodes a kept object into its list; false when it is not a record of that kind.
bool takeKept(const std::string& kind, const QJsonObject& o, Records& r)
{
    // Generic over the record type: it takes whichever optional a decoder returns and the list
    // that fits it. The list stays untouched when decoding fails.
    auto take = [](auto decoded, auto& list) {
        if (!decoded) return false;
        list.push_back(std::move(*decoded));
        return true;
    };
    if (kind == "cap") return take(bm::capRecordFromJson(o), r.cap);
    if (kind == "month") return take(bm::monthRecordFromJson(o), r.month);
    if (kind == "event") return take(bm::eventRecordFromJson(o), r.event);
    if (kind == "alarm") return take(bm::alarmRecordFromJson(o), r.alarm);
    return take(bm::historyRecordFromJson(*bm::logKindFromName(kind), o), r.measurements);
}

// The kept records of the group from `from` to `to`, without asking the device.
int printStored(const HistoryArgs& a, const bm::TBatGroupRecord& rec, QDate from, QDate to)
{
    bm::store::HistoryStore store;
    auto st = store.open();
    // A failed open is turned into the same result type as a failed range query, so one check
    // below reports either.
    auto kept = st ? store.range(*bm::store::historyKindFromName(a.kind), rec.TS_ID, rec.BatGroupID, from, to)
                   : bm::store::StoreResult<std::vector<bm::store::StoredRecord>>::failure(st.error);
    if (!kept) {
        std::cerr << "battctl: 读取已存记录失败: " << kept.error << "\n";
        return 1;
    }
    Records records;
    // A record that does not decode costs only itself: it is named on stderr, the others still
    // print, and the exit code stays 0.
    for (const auto& s : kept.value)
        if (!takeKept(a.kind, s.record, records))
            std::cerr << "battctl: a kept record that is not a " << a.kind << " record was left out\n";
    print(a, rec, records);
    return 0;
}

// Every walk is kept; a store that fails is said on stderr and the walk's result stands.
template <class Timed>
void keep(const bm::TBatGroupRecord& rec, const std::string& kind, const std::vector<Timed>& timed)
{
    // An empty walk returns before the store is opened.
    if (timed.empty()) return;
    std::vector<bm::store::StoredRecord> records;
    for (const auto& t : timed) records.push_back({t.time, t.record, t.stamp});
    bm::store::HistoryStore store;
    auto st = store.open();
    // st takes over the outcome of put, so the message below covers a failed open and a failed
    // write alike.
    if (st) st = store.put(*bm::store::historyKindFromName(kind), rec.TS_ID, rec.BatGroupID, records);
    if (!st)
        std::cerr << "battctl: 历史记录保存失败: 站" << rec.TS_ID << " 组" << rec.BatGroupID << " " << kind << ": "
                  << st.error << "\n";
}

// The capacity log: the first big record, then the second when the log head counts more than
// one (the window's two pages).
int runCap(const HistoryArgs& a, const bm::TBatGroupRecord& rec, const bm::TRegProfile& profile)
{
    const bm::CapLayout layout = bm::capLayoutOf(profile, rec.EquiType);
    bm::LinkTarget target = bm::targetOf(rec);
    // Declared before the reader, which works on its driver, so the reader is destroyed first. The
    // handlers below capture locals by reference; they are called while run() or start() is still
    // on this stack.
    Session s(bm::capExchangeWindow(rec.EquiType), target, a.commLog);
    bm::CapReader reader(s.driver(), rec, layout);
    reader.sink = {};  // kept below, once both pages are in
    QObject::connect(&reader, &bm::CapReader::acted, [&](const bm::Action& act) {
        if (s.isLinkError(act)) s.linkFailed();
    });
    QObject::connect(&reader, &bm::CapReader::finished, [&](bm::CapReader::Result r, int page) {
        switch (r) {
        case bm::CapReader::Result::PageReady:
            // Returning without finish keeps the loop running for the second page. With 3 big
            // records, page 0 starts the second read and page 1 falls through to finish(0). If
            // readSecond() declines, the first page alone counts as success.
            if (page == 0 && reader.walk().bigRecordCount() > 1 && reader.readSecond()) return;
            s.finish(0);
            break;
        case bm::CapReader::Result::Empty: s.finish(0); break;
        case bm::CapReader::Result::Error:
            std::cerr << "battctl: the walk stopped: " << reader.error() << "\n";
            s.finish(1);
            break;
        // Any other result ends with exit code 1 and no message from here.
        default: s.finish(1); break;
        }
    });
    // Starting before the loop runs is fine: if finish is called already during start(), run()
    // sees the code and skips exec().
    reader.start();
    const int rc = s.run();
    // After a failure nothing is kept or printed, even if the first page had already arrived.
    if (rc != 0) return rc;
    Records records;
    // A page that was not read has no record and is skipped, so the list holds zero, one or two
    // entries.
    for (int page : {0, 1})
        if (const auto& r = reader.walk().record(page)) records.cap.push_back(*r);
    // A ring of one slot shows the same big record on both pages: it is kept once.
    keep(rec, a.kind, bm::timedCapRecords(records.cap));
    print(a, rec, records);
    return 0;
}

int runHistory(const HistoryArgs& a)
{
    const auto from = dateArg(a.from, "--from");
    const auto to = dateArg(a.to, "--to");
    // dateArg has already named the bad option on stderr. Exit code 2 marks a refused argument, 1
    // a lookup, link or store failure.
    if (!from || !to) return 2;
    if (from->isValid() && to->isValid() && *from > *to) {
        std::cerr << "battctl: --from " << a.from << " is after --to " << a.to << "\n";
        return 2;
    }
    // This comes before the --stored branch, so a group of unknown equipment type is refused for
    // kept records as well.
    const auto group = findRegisteredGroup(a.station, a.group);
    if (!group) return 1;
    const bm::TBatGroupRecord* rec = &group->rec;
    const bm::TRegProfile* profile = &group->profile;
    const auto logKind = bm::logKindFromName(a.kind);
    // The test is skipped for a kind without a LogKind. It applies to --stored too, so a log the
    // equipment type does not keep is refused before the store is opened.
    if (logKind && !bm::hasLog(*profile, *logKind)) {
        std::cerr << "battctl: equipment type " << int(rec->EquiType) << " keeps no " << a.kind << " log\n";
        return 2;
    }
    if (a.stored) return printStored(a, *rec, *from, *to);
    if (a.kind == "cap") return runCap(a, *rec, *profile);
    // Relies on cap having left through runCap above; the kinds that remain must have a LogKind.
    const bm::LogKind kind = *logKind;
    const bm::HistoryOptions opts = bm::historyOptionsFor(kind);
    bm::LinkTarget target = group->target;
    Session s(opts.window, target, a.commLog);
    bm::HistoryReader reader(s.driver(), *rec, opts, *profile);
    reader.sink = {};  // kept below, on this thread
    // The Session keeps the first exit code it is given, so a result the reader reports after a
    // link failure cannot change it.
    QObject::connect(&reader, &bm::HistoryReader::acted, [&](const bm::Action& act) {
        if (s.isLinkError(act)) s.linkFailed();
    });
    QObject::connect(&reader, &bm::HistoryReader::finished, [&](bm::HistoryReader::Result r) {
        switch (r) {
        case bm::HistoryReader::Result::Complete:
        // An empty log is a success: the exit code is 0 and the code below goes on with no
        // records.
        case bm::HistoryReader::Result::Empty: s.finish(0); break;
        case bm::HistoryReader::Result::Error:
            std::cerr << "battctl: the walk stopped: " << reader.error() << "\n";
            s.finish(1);
            break;
        default: s.finish(1); break;
        }
    });
    reader.start();
    const int rc = s.run();
    if (rc != 0) return rc;
    // Kept before printing and from the reader's timed records, not from the decoded lists below.
    // A store failure is only reported, so the print still follows.
    keep(*rec, a.kind, reader.timedRecords());
    Records records;
    const auto& rows = reader.walk().RecWords;
    // Month, event and alarm records are decoded here from the raw rows of the walk; the
    // measurement kinds take the records the reader has already made.
    switch (kind) {
    case bm::LogKind::Month: records.month = bm::decodeMonthRecords(rows); break;
    case bm::LogKind::Event: records.event = bm::decodeEventRecords(rows); break;
    case bm::LogKind::Alarm: records.alarm = bm::decodeAlarmRecords(rows); break;
    default: records.measurements = reader.records(); break;
    }
    print(a, *rec, records);
    return 0;
}

}  // namespace

void addHistoryCommands(CLI::App& app, int& exitCode)
{
    // Shared with the callback, which runs after this function has returned; exitCode is held by
    // reference and must outlive the parse.
    auto a = std::make_shared<HistoryArgs>();
    auto* cmd = app.add_subcommand("history", "walk a log of a registered group: what its window shows, or --json");
    cmd->add_option("--station", a->station, "station number (TS_ID)")->required()->check(stationNumber());
    cmd->add_option("--group", a->group, "group number within the station (BatGroupID)")
        ->required()
        ->check(groupNumber());
    cmd->add_option("KIND", a->kind, "vol, rst, groupvi, tmpr, inter, cap, month, event or alarm")
        ->required()
        ->check(CLI::IsMember({"vol", "rst", "groupvi", "tmpr", "inter", "cap", "month", "event", "alarm"}));
    cmd->add_flag("--json", a->json, "print {\"records\": [...]} in walk order");
    cmd->add_flag("--comm-log", a->commLog, "write the communication log (Log/Commlog<date>.log)");
    cmd->add_flag("--stored", a->stored, "print the records kept in History.db instead of asking the device");
    cmd->add_option("--from", a->from, "with --stored: first date, yyyy-MM-dd")->needs("--stored");
    cmd->add_option("--to", a->to, "with --stored: last date, yyyy-MM-dd")->needs("--stored");
    cmd->callback([a, &exitCode] { exitCode = runHistory(*a); });
}

}  // namespace battctl
