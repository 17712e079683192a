/*
 * Shows, prunes and runs the collection of device logs. The status command reads the stored rows
 * and prints them as tab-separated lines or JSON; the prune command applies the keep limits of the
 * settings to the history store. The command that collects at once opens the history, status and
 * journal stores, joins them in one DirectCollectStore, and then works through the matching groups
 * and kinds one after another, each in a session of its own. Results go to stdout and problems to
 * stderr, and one failed kind or group does not stop the rest.
 */
#include "CollectCommands.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "ArgChecks.h"
#include "DeviceSession.h"
#include "Printable.h"
#include "collect/CollectRun.h"
#include "collect/CollectSettings.h"
#include "collect/HistoryPruning.h"
#include "journal/AlarmJournal.h"
#include "platform/Dialogs.h"
#include "registry/RecordStore.h"
#include "store/CollectStatus.h"
#include "store/HistoryStore.h"
#include "store/StoreTime.h"

namespace battctl {
namespace {

using bm::store::CollectStatusRow;

// Station and group names of the group file; a file that cannot be read names nothing.
struct Names {
    std::map<int, std::string> stations;
    // Keyed by station and group together, since a group number is unique only within its station.
    std::map<std::pair<int, int>, std::string> groups;

    static Names read()
    {
        // Declared outside the try block, so names read before a failure are still returned. Names
        // are decoration here: the commands go on without them and show numbers.
        Names n;
        try {
            const bm::RecordStore store;
            for (const auto& s : store.ListStations()) n.stations[s.TS_ID] = s.TS_Name;
            for (const auto& g : store.listAllGroups()) n.groups[{g.TS_ID, g.BatGroupID}] = g.BatGroupName;
        } catch (const std::exception& e) {
            std::cerr << "battctl: " << e.what() << "; names not shown\n";
        }
        return n;
    }

    std::optional<std::string> station(int tsId) const
    {
        auto it = stations.find(tsId);
        return it == stations.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> group(int tsId, int groupId) const
    {
        auto it = groups.find({tsId, groupId});
        return it == groups.end() ? std::nullopt : std::optional(it->second);
    }
};

std::string timeOrDash(const QDateTime& t) { return t.isValid() ? bm::store::storeTimeText(t) : "-"; }

// An invalid time, as for a kind that has never succeeded, becomes JSON null and not an empty
// string.
QJsonValue timeOrNull(const QDateTime& t)
{
    return t.isValid() ? QJsonValue(QString::fromStdString(bm::store::storeTimeText(t))) : QJsonValue();
}

QJsonValue textOrNull(const std::optional<std::string>& s)
{
    return s ? QJsonValue(QString::fromStdString(*s)) : QJsonValue();
}

QJsonObject jsonOf(const CollectStatusRow& r, const Names& names)
{
    // QJsonObject keeps its keys sorted, so the printed order is alphabetical and not the order
    // written here. Readers must go by key.
    return QJsonObject{
        {"ts_id", r.tsId},
        {"group_id", r.groupId},
        {"station", textOrNull(names.station(r.tsId))},
        {"group", textOrNull(names.group(r.tsId, r.groupId))},
        {"kind", bm::store::historyKindName(r.kind)},
        {"last_attempt", timeOrNull(r.lastAttempt)},
        {"last_success", timeOrNull(r.lastSuccess)},
        {"kept_last", static_cast<qint64>(r.keptLast)},
        {"kept_total", static_cast<qint64>(r.keptTotal)},
        {"failures", r.failures},
        {"last_error", r.lastError.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(r.lastError))},
    };
}

// Station, group, kind, last success, records kept by it, failures in a row, and "ok" or
// "FAILED: <the last failure>"; a name the group file does not have is its number ("#3").
void printLine(const CollectStatusRow& r, const Names& names)
{
    const std::string station = printable(names.station(r.tsId).value_or("#" + std::to_string(r.tsId)));
    const std::string group = printable(names.group(r.tsId, r.groupId).value_or("#" + std::to_string(r.groupId)));
    // The count of failures decides, not the error text: a row with 0 failures prints "ok" even if
    // lastError still holds something. The JSON form gives that text whenever it is not empty.
    const std::string state = r.failures == 0 ? "ok" : "FAILED: " + printable(r.lastError);
    std::printf("%s\t%s\t%s\t%s\t%lld\t%d\t%s\n", station.c_str(), group.c_str(), bm::store::historyKindName(r.kind),
                timeOrDash(r.lastSuccess).c_str(), static_cast<long long>(r.keptLast), r.failures, state.c_str());
}

int runStatus(bool json)
{
    // Stays empty when there is no file. The command then prints just the header line, or an empty
    // array, and succeeds.
    std::vector<CollectStatusRow> rows;
    // Asking must not make a History.db where there is none.
    if (std::filesystem::exists(bm::store::CollectStatus::defaultFile())) {
        bm::store::CollectStatus status;
        if (auto st = status.open(); !st) {
            std::cerr << "battctl: " << st.error << "\n";
            return 1;
        }
        auto got = status.rows();
        if (!got) {
            std::cerr << "battctl: " << got.error << "\n";
            return 1;
        }
        rows = std::move(got.value);
    }
    // With no rows there is nothing to name, so the group file is not read and cannot raise a
    // message.
    const Names names = rows.empty() ? Names{} : Names::read();
    if (json) {
        QJsonArray arr;
        for (const auto& r : rows) arr.append(jsonOf(r, names));
        std::fputs(QJsonDocument(arr).toJson(QJsonDocument::Indented).constData(), stdout);
        return 0;
    }
    std::printf("station\tgroup\tkind\tlast success\trecords\tfailures\tstate\n");
    for (const auto& r : rows) printLine(r, names);
    return 0;
}

int runPrune()
{
    const auto settings = bm::collect::CollectSettings::load();
    // Problems in the settings are printed but do not stop the command; it goes on with what
    // load() returned.
    for (const auto& p : settings.problems) std::cerr << "battctl: " << p << "\n";
    bool any = false;
    // Looks for at least one kind with a keep limit first, so that without any limit the store is
    // not even opened.
    for (auto k : bm::store::kHistoryKinds) any = any || settings.of(k).keep.has_value();
    if (!any) {
        std::printf("no keep_<kind> in %s: every record is kept, nothing removed\n", bm::collect::kCollectConfigFile);
        return 0;
    }
    // Tested before open(), as in runStatus, so that pruning does not start with a file that is
    // not there.
    if (!std::filesystem::exists(bm::store::HistoryStore::defaultFile())) {
        std::printf("no History.db: nothing removed\n");
        return 0;
    }
    bm::store::HistoryStore store;
    if (auto st = store.open(); !st) {
        std::cerr << "battctl: " << st.error << "\n";
        return 1;
    }
    int rc = 0;
    // The current time is taken once, so the limits of all kinds count back from the same moment.
    // A kind that fails is reported and sets the exit code to 1, while the results of the others
    // are still printed.
    for (const auto& p : bm::collect::pruneHistory(store, settings, QDateTime::currentDateTime())) {
        if (!p.error.empty()) {
            std::cerr << "battctl: " << p.error << "\n";
            rc = 1;
            continue;
        }
        std::printf("%s: %lld records before %s removed\n", bm::store::historyKindName(p.kind),
                    static_cast<long long>(p.removed), bm::store::storeTimeText(p.before).c_str());
    }
    return rc;
}

struct NowArgs {
    std::optional<int> station;  // none: every station
    std::optional<int> group;    // none: every group
    std::string kind;  // empty: those Collect.ini collects
    bool commLog = false;
};

// One collection of a group's kind over its own link, as `battctl history` reads a log; prints
// station, group, kind, records kept and "ok", the lost records or "FAILED: <why>". The store work
// runs on this thread, between the conversation's events: nothing else waits for it here.
bool collectOne(const bm::TBatGroupRecord& rec, const bm::TRegProfile& profile, bm::store::HistoryKind kind,
                bool commLog, bm::collect::CollectStore& store, const Names& names)
{
    // The exchange options depend on both the log kind and the equipment type, so a session serves
    // one kind of one group and is built anew for the next.
    Session s(bm::collect::collectExchangeOptions(kind, rec.EquiType), bm::targetOf(rec), commLog);
    bm::collect::CollectRun run(s.driver(), rec, profile, kind, store);
    // Connected before start(), so that a run which finishes at once still ends the session.
    QObject::connect(&run, &bm::collect::CollectRun::finished, [&](bool ok) { s.finish(ok ? 0 : 1); });
    run.start();
    // The return value is not used: run.done() and the outcome tell more, including the case where
    // the session ended before the collection did.
    s.run();
    const auto& o = run.outcome();
    // done() is asked first, because the outcome counts only once the run has finished. Lost
    // records are shown in place of "ok" but are no failure: the function still returns true for
    // them.
    const std::string state = !run.done() ? "FAILED: stopped"
                              : !o.ok     ? "FAILED: " + printable(o.error)
                              : o.lostText.empty() ? "ok"
                                                   : o.lostText;
    const std::string station = printable(names.station(rec.TS_ID).value_or("#" + std::to_string(rec.TS_ID)));
    const std::string group =
        printable(names.group(rec.TS_ID, rec.BatGroupID).value_or("#" + std::to_string(rec.BatGroupID)));
    std::printf("%s\t%s\t%s\t%lld\t%s\n", station.c_str(), group.c_str(), bm::store::historyKindName(kind),
                static_cast<long long>(o.kept), state.c_str());
    // Shows each line as soon as its collection ends; when stdout is a pipe or a file, the lines
    // would otherwise wait in the buffer until much later.
    std::fflush(stdout);
    return run.done() && o.ok;
}

int runNow(const NowArgs& a)
{
    const auto settings = bm::collect::CollectSettings::load();
    for (const auto& p : settings.problems) std::cerr << "battctl: " << p << "\n";
    std::vector<bm::store::HistoryKind> kinds;
    // A kind named by the user is collected even if Collect.ini leaves it out. The result is
    // dereferenced without a test, so the IsMember list of --kind must hold only names that
    // historyKindFromName knows.
    if (!a.kind.empty()) kinds.push_back(*bm::store::historyKindFromName(a.kind));
    else
        for (auto k : bm::store::kHistoryKinds)
            if (settings.of(k).collected) kinds.push_back(k);

    std::vector<bm::TBatGroupRecord> groups;
    try {
        const bm::RecordStore registry;
        // A filter that was not given matches everything: --group 2 without --station takes group
        // 2 of each station that has one.
        for (const auto& g : registry.listAllGroups())
            if ((!a.station || g.TS_ID == *a.station) && (!a.group || g.BatGroupID == *a.group)) groups.push_back(g);
    } catch (const std::exception& e) {
        std::cerr << "battctl: " << e.what() << "\n";
        return 1;
    }
    // A filter that matches nothing is an error with exit code 1, so a mistyped number is not
    // taken for a finished collection.
    if (groups.empty()) {
        std::cerr << "battctl: no group to collect\n";
        return 1;
    }
    bm::store::HistoryStore history;
    bm::store::CollectStatus status;
    bm::journal::AlarmJournal journal;
    // The braced list is evaluated in full before the loop starts: all three are opened, in this
    // order, and the first failure is the one printed.
    for (auto st : {history.open(), status.open(), journal.open()})
        if (!st) {
            std::cerr << "battctl: " << st.error << "\n";
            return 1;
        }
    // As the scheduled collections do: the journal's collection alarms are raised and cleared.
    bm::collect::DirectCollectStore store(history, status, journal, settings.failures);
    const Names names = Names::read();
    int rc = 0;
    for (const auto& rec : groups) {
        bm::TRegProfile profile;
        {
            // The dialogs are redirected for this block only, so what ApplyProfile has to say goes
            // to stderr and the earlier handler is back before the collections begin.
            bm::StderrDialogs dialogs(bm::StderrDialogs::Lines::TextOnly);
            bm::ScopedDialogs scope(dialogs);
            // A type whose profile cannot be applied costs only this group: the exit code becomes
            // 1 and the loop goes on.
            if (!bm::ApplyProfile(rec.EquiType)) {
                rc = 1;
                continue;
            }
            // Copied right after ApplyProfile, since bm::profile() gives the currently applied one
            // and the next group may apply another.
            profile = bm::profile();
        }
        for (auto kind : kinds) {
            // A type without the log has nothing to collect (tie-bars of some types).
            if (!bm::collect::keepsLog(profile, kind)) continue;
            if (!collectOne(rec, profile, kind, a.commLog, store, names)) rc = 1;
        }
    }
    return rc;
}

}  // namespace

void addCollectCommands(CLI::App& app, int& exitCode)
{
    auto* collect = app.add_subcommand("collect", "the collection of the device logs into History.db");
    collect->require_subcommand(1);

    // Held by a shared pointer because the flag writes to it and the callback reads it during
    // parsing, when this function has long returned.
    auto json = std::make_shared<bool>(false);
    auto* status = collect->add_subcommand(
        "status", "per station, group and kind: last success, records it kept, failures in a row (tab-separated, "
                  "under a header line)");
    status->add_flag("--json", *json, "a JSON array of rows");
    status->callback([json, &exitCode] { exitCode = runStatus(*json); });

    auto* prune = collect->add_subcommand(
        "prune", "remove the records older than the keep_<kind> settings of Collect.ini from History.db");
    prune->callback([&exitCode] { exitCode = runPrune(); });

    auto now = std::make_shared<NowArgs>();
    auto* nowCmd = collect->add_subcommand(
        "now", "collect at once what is new in the device logs: every matching group and kind, one after another; "
               "one line each (station, group, kind, records kept, ok / records lost / FAILED)");
    // Both filters are bound to optionals, so leaving an option out differs from giving 0, which
    // is a number like any other.
    nowCmd->add_option("--station", now->station, "only this station (TS_ID)")->check(stationNumber());
    nowCmd->add_option("--group", now->group, "only this group number (BatGroupID)")->check(groupNumber());
    nowCmd->add_option("--kind", now->kind, "only this log kind (default: those Collect.ini collects)")
        ->check(CLI::IsMember({"vol", "rst", "groupvi", "tmpr", "inter", "cap", "month", "event", "alarm"}));
    nowCmd->add_flag("--comm-log", now->commLog, "write the communication log (Log/Commlog<date>.log)");
    nowCmd->callback([now, &exitCode] { exitCode = runNow(*now); });
}

}  // namespace battctl
