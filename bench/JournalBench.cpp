// The journal window's filtered page over a journal of 100 000 rows (two years of a busy site):
// a station and a month, waiting rows first, as the window asks on the UI thread (target: well
// under 100 ms), and the counts per station and kind over that month.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "journal/AlarmJournal.h"
#include "store/StoreDb.h"

using namespace bm::journal;

namespace {

// At one row every 630 s, 100 000 rows span about 729 days, from 1 January 2025 to the end of
// 2026.
constexpr int kRows = 100000;

// Holds the filled journal that the benchmarks share. The constructor doesn't throw on a store
// failure but leaves its text in error.
struct SharedFile {
    std::filesystem::path dir;
    AlarmJournal journal;
    std::string error;

    SharedFile()
    {
        dir = std::filesystem::temp_directory_path() / ("battmon-bench-journal-" + std::to_string(std::random_device{}()));
        // Opened before the fill, which inserts into alarm_journal without creating it.
        if (auto st = journal.open(dir / "History.db"); !st) {
            error = st.error;
            return;
        }
        // Filled in one transaction straight into the table: row by row through the journal
        // would take one commit (and fsync) per change.
        bm::store::StoreDb db;
        if (auto st = db.open(dir / "History.db"); !st) {
            error = st.error;
            return;
        }
        bm::store::WriteTransaction tx(db);
        bm::store::Statement q(db, "INSERT INTO alarm_journal (time, ts_id, group_id, station, grp, bit, kind, state,"
                                   " text, acked_by, acked_at, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10,"
                                   " ?11, ?12)");
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
        // A fixed seed gives the same stations, groups and acknowledgements in every run, so
        // timings compare between runs.
        std::mt19937 rng(7);
        for (int i = 0; i < kRows; ++i) {
            const int ts = 1 + static_cast<int>(rng() % 20);
            const bool raised = i % 2 == 0;
            // Odd rows are "cleared" and never acknowledged. Of the 50 000 raised rows about one
            // in 50 stays unacknowledged, roughly 1000.
            const bool acked = raised && rng() % 50 != 0;
            const std::string t = timeText(start.addSecs(630LL * i));
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            q.reset();
            q.bind(1, t);
            q.bind(2, std::int64_t{ts});
            q.bind(3, std::int64_t{1 + static_cast<int>(rng() % 4)});
            q.bind(4, "站" + std::to_string(ts));
            q.bind(5, std::string("1#电池组"));
            q.bind(6, std::int64_t{0});
            q.bind(7, std::string("单体电压"));
            q.bind(8, std::string(raised ? "raised" : "cleared"));
            q.bind(9, std::string("站-1#电池组 单体电压 告警"));
            q.bind(10, std::string(acked ? "op" : ""));
            if (acked) q.bind(11, t);
            q.bind(12, std::string());
            // A failed insert doesn't stop the loop; the text of the latest failure stays in
            // error.
            if (q.step() != 101 /* SQLITE_DONE */) error = db.failure("bench fill");
        }
        if (auto st = tx.commit(); !st) error = st.error;
    }
    ~SharedFile()
    {
        // Closed by hand because members are destroyed only after this body, and the folder is
        // removed here.
        journal.close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

SharedFile& file()
{
    // Built on the first call and kept until exit. The benchmarks call file() before their timing
    // loop, so the fill isn't timed.
    static SharedFile f;
    return f;
}

JournalFilter monthOfAStation()
{
    JournalFilter f;
    // March 2026 holds about 31 × 86 400 / 630 ≈ 4250 rows, and one station of 20 about 210 of
    // them, so the limit of 2000 doesn't cut the page.
    f.from = QDate(2026, 3, 1);
    f.to = QDate(2026, 3, 31);
    f.tsId = 7;
    f.waitingFirst = true;
    f.limit = 2000;
    return f;
}

void BM_FilteredPage(benchmark::State& state)
{
    auto& f = file();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto rows = f.journal.query(monthOfAStation());
        benchmark::DoNotOptimize(rows.value.size());
    }
}
BENCHMARK(BM_FilteredPage)->Unit(benchmark::kMillisecond);

void BM_WaitingAcrossEverything(benchmark::State& state)
{
    auto& f = file();
    // No dates and no station, so the filter ranges over the whole journal.
    JournalFilter w;
    w.waitingOnly = true;
    w.waitingFirst = true;
    w.limit = 2000;
    for (auto _ : state) {
        auto rows = f.journal.query(w);
        benchmark::DoNotOptimize(rows.value.size());
    }
}
BENCHMARK(BM_WaitingAcrossEverything)->Unit(benchmark::kMillisecond);

void BM_CountsOfAMonth(benchmark::State& state)
{
    auto& f = file();
    // Leaves the station open, so the counts cover the month's 4250 or so rows across 20 stations;
    // the fill writes a single kind.
    JournalFilter m;
    m.from = QDate(2026, 3, 1);
    m.to = QDate(2026, 3, 31);
    for (auto _ : state) {
        auto counts = f.journal.counts(m);
        benchmark::DoNotOptimize(counts.value.size());
    }
}
BENCHMARK(BM_CountsOfAMonth)->Unit(benchmark::kMillisecond);

}  // namespace
