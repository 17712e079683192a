// Collection of the device logs into History.db against battsim over loopback UDP, on battsim's
// stepped clock (--step-clock), so every simulated hour, day or year is exact:
// - one new group voltage/current record after a full first collection: the requests of the
//   incremental collection (the full walk before it: 721) and its wall time;
// - 100 groups of type 0 on 10 stations, all kinds for one simulated day at the default schedule
//   of Collect.ini: the requests, records kept and link time (every collection's wall time,
//   paced as it runs in battmon), each station's link collecting one collection at a time;
// - one group of type 0 for a simulated year at the defaults: History.db's size and each kind's
//   share of it.
// (AlarmLatencyBench.cpp adds the alarm latency of supervision with the collector running.)
// Requests are the exchange cycle's transmissions (resends included), counted from the
// collection's actions. The first full collection of every group is made without the request
// pacing: it only fills History.db, which the collections measured after it read back to.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <array>
#include <cstdio>
#include <map>
#include <sqlite3.h>

#include "CollectSite.h"

namespace bmbench {
namespace {

void printTally(const char* title, const Tally& t)
{
    std::fprintf(stderr, "%s\n  %-8s %11s %9s %8s %9s %6s %6s %9s %9s\n", title, "kind", "collections", "requests",
                 "resends", "kept", "lost", "failed", "link_s", "pace_s");
    const auto line = [](const char* name, const KindTally& k) {
        std::fprintf(stderr, "  %-8s %11lld %9lld %8lld %9lld %6lld %6lld %9.1f %9.1f\n", name,
                     static_cast<long long>(k.collections), static_cast<long long>(k.requests),
                     static_cast<long long>(k.resends), static_cast<long long>(k.kept), static_cast<long long>(k.lost),
                     static_cast<long long>(k.failed), k.linkSeconds, k.paceSeconds);
    };
    for (HistoryKind k : bm::store::kHistoryKinds) line(bm::store::historyKindName(k), t[indexOf(k)]);
    line("all", total(t));
}

// One new group voltage/current record: after a full first collection, the clock moves 10
// minutes for every iteration, and the incremental collection runs as battmon paces it.
void BM_CollectOneNewGroupViRecord(benchmark::State& state)
{
    Root root;
    Quiet quiet;
    bm::ScopedDialogs dialogs(quiet);
    Site site(root, 1, 1, "2026-03-02 00:05:00");
    Tally first{};
    site.collect({HistoryKind::GroupVi}, false, first);
    std::int64_t requests = 0, kept = 0, resends = 0, failed = 0;
    double pace = 0;
    for (auto _ : state) {
        site.sim().advanceTo(site.sim().now().addSecs(600));
        Tally t{};
        state.SetIterationTime(site.collect({HistoryKind::GroupVi}, true, t));
        const KindTally& k = t[indexOf(HistoryKind::GroupVi)];
        requests += k.requests;
        kept += k.kept;
        resends += k.resends;
        failed += k.failed;
        pace += k.paceSeconds;
    }
    const auto n = static_cast<double>(state.iterations());
    const KindTally& full = first[indexOf(HistoryKind::GroupVi)];
    state.counters["full_walk_requests"] = static_cast<double>(full.requests);
    state.counters["full_walk_kept"] = static_cast<double>(full.kept);
    state.counters["requests"] = static_cast<double>(requests) / n;
    state.counters["pace_ms"] = 1000.0 * pace / n;
    state.counters["kept"] = static_cast<double>(kept) / n;
    state.counters["resends"] = static_cast<double>(resends);
    if (failed > 0 || kept != state.iterations()) state.SkipWithError("a collection failed or did not keep exactly one record");
}
BENCHMARK(BM_CollectOneNewGroupViRecord)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100 groups x every kind for one simulated day at the default schedule. The day takes about
// four minutes (most of it the 50 ms before each request): one iteration.
void BM_CollectDayOf100Groups(benchmark::State& state)
{
    Root root;
    Quiet quiet;
    bm::ScopedDialogs dialogs(quiet);
    Site site(root, 10, 10, "2026-03-02 00:30:00");
    Tally first{};
    const double firstWall = site.collect(allKinds(), false, first);
    for (auto _ : state) {
        Tally day{};
        site.resetBusy();
        const double wall = site.followSchedule(24 * 3600, true, day);
        state.SetIterationTime(wall);
        const KindTally sum = total(day);
        const double groups = static_cast<double>(site.groups().size());
        printTally("first collection (unpaced):", first);
        printTally("one day:", day);
        state.counters["groups"] = groups;
        state.counters["first_requests"] = static_cast<double>(total(first).requests);
        state.counters["first_wall_s"] = firstWall;
        state.counters["collections"] = static_cast<double>(sum.collections);
        state.counters["requests"] = static_cast<double>(sum.requests);
        state.counters["requests_per_group"] = static_cast<double>(sum.requests) / groups;
        state.counters["resends"] = static_cast<double>(sum.resends);
        state.counters["kept"] = static_cast<double>(sum.kept);
        state.counters["lost"] = static_cast<double>(sum.lost);
        state.counters["failed"] = static_cast<double>(sum.failed);
        state.counters["link_s"] = sum.linkSeconds;
        state.counters["link_s_per_group"] = sum.linkSeconds / groups;
        state.counters["pace_s"] = sum.paceSeconds;
        state.counters["busiest_link_s"] = site.busiestLinkSeconds();
        state.counters["wall_s"] = wall;
        if (sum.failed > 0) state.SkipWithError("collections failed");
    }
}
BENCHMARK(BM_CollectDayOf100Groups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Bytes of each table of a database file (its indexes included), from SQLite's dbstat table.
// Opened only once the store has closed the file: no other connection of this process holds it.
std::map<std::string, double> tableBytes(const fs::path& file)
{
    std::map<std::string, double> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const char* sql =
            "SELECT coalesce(s.tbl_name, d.name), sum(d.pgsize) FROM dbstat d "
            "LEFT JOIN sqlite_schema s ON s.name = d.name GROUP BY 1";
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_double(st, 1);
        else
            std::fprintf(stderr, "dbstat: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// One type-0 group (24 cells, the demo's type) collected for a simulated year at the defaults of
// Collect.ini, unpaced: History.db's size, its growth over the year and each kind's share of it.
void BM_HistoryDbYearOfOneGroup(benchmark::State& state)
{
    const int days = static_cast<int>(state.range(0));
    // In memory where there is /dev/shm: the file's pages are the same on any file system, and the
    // year's 20 000 collections commit without waiting for a disk.
    Root root(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    Quiet quiet;
    bm::ScopedDialogs dialogs(quiet);
    Site site(root, 1, 1, "2026-01-01 00:30:00");
    const fs::path file = site.store().file();
    Tally first{};
    site.collect(allKinds(), false, first);
    site.closeStore();
    const double bytesFirst = static_cast<double>(fs::file_size(file));
    const auto tablesFirst = tableBytes(file);
    site.openStore();
    for (auto _ : state) {
        Tally year{};
        QElapsedTimer t;
        t.start();
        site.followSchedule(static_cast<qint64>(days) * 24 * 3600, false, year);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        site.closeStore();
        const double bytes = static_cast<double>(fs::file_size(file));
        auto tables = tableBytes(file);
        printTally("a year of one group (unpaced):", year);
        const double growth = bytes - bytesFirst;
        constexpr double kMiB = 1024.0 * 1024.0;
        state.counters["db_MiB"] = bytes / kMiB;
        state.counters["first_MiB"] = bytesFirst / kMiB;
        state.counters["growth_MiB"] = growth / kMiB;
        state.counters["MiB_per_group_year"] = growth / kMiB * 365.0 / days;
        state.counters["kept"] = static_cast<double>(total(year).kept);
        state.counters["requests"] = static_cast<double>(total(year).requests);
        double tableGrowth = 0;
        for (auto& [name, b] : tables) tableGrowth += b - (tablesFirst.count(name) ? tablesFirst.at(name) : 0);
        std::fprintf(stderr, "History.db after %d days: %.0f bytes (%.0f after the first collection)\n", days, bytes, bytesFirst);
        for (HistoryKind k : bm::store::kHistoryKinds) {
            const std::string table = bm::store::historyKindTable(k);
            const double g = tables[table] - (tablesFirst.count(table) ? tablesFirst.at(table) : 0);
            state.counters[std::string("pct_") + bm::store::historyKindName(k)] = tableGrowth > 0 ? 100.0 * g / tableGrowth : 0;
            std::fprintf(stderr, "  %-16s %12.0f bytes  %5.1f %%  %8lld records\n", table.c_str(), g,
                         tableGrowth > 0 ? 100.0 * g / tableGrowth : 0.0, static_cast<long long>(year[indexOf(k)].kept));
        }
        site.openStore();
        if (total(year).failed > 0) state.SkipWithError("collections failed");
    }
}
BENCHMARK(BM_HistoryDbYearOfOneGroup)->ArgName("days")->Arg(365)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace bmbench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
