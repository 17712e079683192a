// The history store on the paths a user waits for: storing a walk of the whole group
// voltage/current log (720 records, on the writer's thread, so it holds up the next walk and
// nothing else) and reading a month of one group back for the history window (UI thread, so
// it should stay well under 100 ms). The file holds half a year of four groups, as after
// months of use.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QJsonObject>
#include <filesystem>
#include <random>

#include "store/HistoryStore.h"

using namespace bm::store;

namespace {

constexpr int kPerDay = 144;  // a sample every ten minutes
constexpr int kDays = 180;
constexpr int kGroups = 4;

std::vector<StoredRecord> samples(const QDateTime& start, int count)
{
    std::vector<StoredRecord> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back({start.addSecs(600LL * i),
                       QJsonObject{{"date", start.addSecs(600LL * i).toString("yy-MM-dd")},
                                   {"time", start.addSecs(600LL * i).toString("HH:mm:ss")},
                                   {"voltage", 53.1 + (i % 7) / 10.0},
                                   {"current", -0.5 + (i % 11) / 10.0}}});
    return out;
}

const QDateTime kFirstDay(QDate(2026, 1, 1), QTime(0, 0));

// One file for every benchmark, filled once and removed at exit.
struct SharedFile {
    std::filesystem::path dir;
    HistoryStore store;
    std::string error;

    SharedFile()
    {
        dir = std::filesystem::temp_directory_path() / ("battmon-bench-store-" + std::to_string(std::random_device{}()));
        if (auto st = store.open(dir / "History.db"); !st) {
            error = st.error;
            return;
        }
        for (int g = 1; g <= kGroups; ++g)
            for (int d = 0; d < kDays; d += 5)
                if (auto st = store.put(HistoryKind::GroupVi, 1, g, samples(kFirstDay.addDays(d), 720)); !st)
                    error = st.error;
    }
    ~SharedFile()
    {
        store.close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

HistoryStore* shared(benchmark::State& state)
{
    static SharedFile file;
    if (!file.error.empty()) {
        state.SkipWithError(file.error.c_str());
        return nullptr;
    }
    return &file.store;
}

// A walk whose 720 records are all new (the device's ring moved on by five days).
void BM_PutGroupVi720New(benchmark::State& state)
{
    auto* store = shared(state);
    if (!store) return;
    int day = kDays + 10;
    for (auto _ : state) {
        state.PauseTiming();
        auto walk = samples(kFirstDay.addDays(day), 720);
        day += 5;
        state.ResumeTiming();
        if (auto st = store->put(HistoryKind::GroupVi, 1, 1, walk); !st) state.SkipWithError(st.error.c_str());
    }
    state.counters["records"] = 720;
}

// The same log read again a little later: every record already stored.
void BM_PutGroupVi720Again(benchmark::State& state)
{
    auto* store = shared(state);
    if (!store) return;
    const auto walk = samples(kFirstDay.addDays(100), 720);
    for (auto _ : state)
        if (auto st = store->put(HistoryKind::GroupVi, 1, 2, walk); !st) state.SkipWithError(st.error.c_str());
}

void BM_ReadMonthGroupVi(benchmark::State& state)
{
    auto* store = shared(state);
    if (!store) return;
    std::size_t n = 0;
    for (auto _ : state) {
        auto got = store->range(HistoryKind::GroupVi, 1, 3, QDate(2026, 3, 1), QDate(2026, 3, 31));
        if (!got) {
            state.SkipWithError(got.error.c_str());
            break;
        }
        n = got.value.size();
        benchmark::DoNotOptimize(got.value.data());
    }
    state.counters["records"] = static_cast<double>(n);
}

void BM_DateListGroupVi(benchmark::State& state)
{
    auto* store = shared(state);
    if (!store) return;
    std::size_t n = 0;
    for (auto _ : state) {
        auto got = store->dates(HistoryKind::GroupVi, 1, 3);
        if (!got) {
            state.SkipWithError(got.error.c_str());
            break;
        }
        n = got.value.size();
    }
    state.counters["dates"] = static_cast<double>(n);
}

BENCHMARK(BM_PutGroupVi720New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutGroupVi720Again)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMonthGroupVi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateListGroupVi)->Unit(benchmark::kMillisecond);

}  // namespace
