// Battery health over 100 groups of 300 cells and a year of daily cell resistance and cell voltage
// readings: 2 × 100 × 300 × 365 = 21.9 million values.
// - HealthFirstRun: the first update of a HealthSource on a real History.db holding that year (made
//   once through HistoryStore in a temporary folder) and its report: the time in the store (SQLite
//   and the JSON of 73 000 records), in the analysis and in the report, and the growth of the
//   process's RSS while the source holds it (and at its peak);
// - HealthNextDay: one more day of both kinds put for every group (not timed), then an update and a
//   report: what a window pays to stay current after a day of collections;
// - HealthAnalysisFirstRun: the analysis alone, fed the same year from memory (the device's words,
//   45 MB made before the baseline of the RSS), without the store; then ten more days, one after
//   another, each fed to every group and reported (the slowest in next_day_worst_ms).
// Targets: a first run within 5 s, a next day within 0.2 s, RSS growth within 100 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QJsonArray>
#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "health/HealthSource.h"
#include "store/HistoryStore.h"

namespace {

namespace fs = std::filesystem;
using bm::health::GroupKey;
using bm::health::HealthAnalysis;
using bm::health::HealthGroupInfo;
using bm::health::HealthSettings;
using bm::health::HealthSource;
using bm::store::HistoryKind;
using Clock = std::chrono::steady_clock;

constexpr int kGroups = 100;
constexpr int kCells = 300;
constexpr int kDays = 365;
const QDate kFirstDay(2025, 1, 1);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// VmRSS and VmHWM of this process, MiB.
double statusMiB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024;
    return 0;
}

// Freed memory back to the system and the peak reset, so what follows measures only itself.
double rssBaseline()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusMiB("VmRSS:");
}

// Cells of a group: resistance around 280 µΩ, one cell in a hundred climbing 0.15 % a day from
// day 200; voltages around 2.245 V, one cell in fifty 80 mV high. A few per cent of noise.
struct Generator {
    std::uint16_t resistance(int g, int cell, int day) const
    {
        const double base = 250 + (hash(g, cell, 0) % 60);
        const double climb = (cell % 100 == g % 100 && day > 200) ? 1 + 0.0015 * (day - 200) : 1;
        const double noise = 1 + ((hash(g, cell, day + 1) % 401) - 200) / 10000.0;
        return static_cast<std::uint16_t>(base * climb * noise);
    }
    std::uint16_t millivolts(int g, int cell, int day) const
    {
        const int high = cell % 50 == g % 50 ? 80 : 0;
        return static_cast<std::uint16_t>(2245 + high + static_cast<int>(hash(g, cell, day + 7777) % 21) - 10);
    }
    static std::uint64_t hash(int g, int cell, int day)
    {
        std::uint64_t x = (static_cast<std::uint64_t>(g) << 40) ^ (static_cast<std::uint64_t>(cell) << 20) ^
                          static_cast<std::uint64_t>(day);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        return x ^ (x >> 33);
    }
};

HealthGroupInfo groupInfo(int g)
{
    return HealthGroupInfo{1 + g / 10, 1 + g % 10, "站" + std::to_string(1 + g / 10), std::to_string(1 + g % 10) + "#组",
                           kCells, 0, 300};
}

std::vector<HealthGroupInfo> allGroups()
{
    std::vector<HealthGroupInfo> out;
    for (int g = 0; g < kGroups; ++g) out.push_back(groupInfo(g));
    return out;
}

// A record as the collection keeps it (see history/HistoryRecord.h).
QJsonObject record(const QDate& d, bool voltages, int g, int day)
{
    const Generator gen;
    QJsonArray cells;
    for (int c = 0; c < kCells; ++c)
        cells.append(voltages ? gen.millivolts(g, c, day) / 1000.0 : static_cast<double>(gen.resistance(g, c, day)));
    return QJsonObject{{"date", d.toString("yy-MM-dd")}, {"time", voltages ? "06:00:00" : "02:00:00"},
                       {"voltage", 675.0}, {"current", 0.8}, {"float_current", 0.5}, {"ambient", 25.0},
                       {"cells", cells}};
}

void putDays(bm::store::HistoryStore& h, int from, int to)
{
    for (int g = 0; g < kGroups; ++g) {
        const auto info = groupInfo(g);
        for (bool voltages : {false, true}) {
            std::vector<bm::store::StoredRecord> records;
            for (int day = from; day < to; ++day) {
                const QDate d = kFirstDay.addDays(day);
                records.push_back({QDateTime(d, QTime(voltages ? 6 : 2, 0)), record(d, voltages, g, day)});
            }
            if (auto st = h.put(voltages ? HistoryKind::Vol : HistoryKind::Rst, info.tsId, info.groupId, records); !st)
                throw std::runtime_error(st.error);
        }
    }
}

// The year's History.db, made once for the run, removed at its end.
struct Dataset {
    Dataset()
    {
        dir = fs::temp_directory_path() / ("battmon-bench-health-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        file = dir / "History.db";
        const auto t0 = Clock::now();
        bm::store::HistoryStore h;
        if (auto st = h.open(file); !st) throw std::runtime_error(st.error);
        putDays(h, 0, kDays);
        std::fprintf(stderr, "History.db of %d groups x %d cells x %d days made in %.1f s: %.0f MiB\n", kGroups, kCells,
                     kDays, seconds(Clock::now() - t0), static_cast<double>(fs::file_size(file)) / (1 << 20));
    }
    ~Dataset()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir, file;
    int days = kDays;
};

Dataset& dataset()
{
    static Dataset d;
    return d;
}

std::unique_ptr<HealthSource> firstSource;  // the first run's, carried on by HealthNextDay

void BM_HealthFirstRun(benchmark::State& state)
{
    Dataset& data = dataset();
    for (auto _ : state) {
        firstSource.reset();
        const double before = rssBaseline();
        const auto t0 = Clock::now();
        firstSource = std::make_unique<HealthSource>(HealthSettings{}, data.file);
        if (auto st = firstSource->update(allGroups()); !st) state.SkipWithError(st.error.c_str());
        const auto t1 = Clock::now();
        const auto report = firstSource->report();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(report);
        state.SetIterationTime(seconds(t2 - t0));
        const auto& cost = firstSource->lastCost();
        state.counters["store_read_s"] = seconds(cost.read);
        state.counters["analysis_s"] = seconds(cost.analysis);
        state.counters["report_s"] = seconds(t2 - t1);
        state.counters["records"] = static_cast<double>(cost.records);
        state.counters["rss_growth_MiB"] = statusMiB("VmRSS:") - before;
        state.counters["rss_peak_growth_MiB"] = statusMiB("VmHWM:") - before;
        state.counters["analysis_heap_MiB"] = static_cast<double>(firstSource->analysis().heapBytes()) / (1 << 20);
    }
}
BENCHMARK(BM_HealthFirstRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HealthNextDay(benchmark::State& state)
{
    Dataset& data = dataset();
    if (!firstSource) {
        firstSource = std::make_unique<HealthSource>(HealthSettings{}, data.file);
        firstSource->update(allGroups());
    }
    bm::store::HistoryStore h;
    if (auto st = h.open(data.file); !st) state.SkipWithError(st.error.c_str());
    for (auto _ : state) {
        putDays(h, data.days, data.days + 1);
        ++data.days;
        const auto t0 = Clock::now();
        if (auto st = firstSource->update(allGroups()); !st) state.SkipWithError(st.error.c_str());
        const auto t1 = Clock::now();
        const auto report = firstSource->report();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(report);
        state.SetIterationTime(seconds(t2 - t0));
        const auto& cost = firstSource->lastCost();
        state.counters["store_read_ms"] = seconds(cost.read) * 1000;
        state.counters["analysis_ms"] = seconds(cost.analysis) * 1000;
        state.counters["report_ms"] = seconds(t2 - t1) * 1000;
        state.counters["records"] = static_cast<double>(cost.records);
    }
}
BENCHMARK(BM_HealthNextDay)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The year as the device's words, group by group: resistance (µΩ) then millivolts, a day after another.
struct Words {
    Words()
    {
        const Generator gen;
        rst.resize(static_cast<std::size_t>(kGroups) * (kDays + 10) * kCells);
        mv.resize(rst.size());
        for (int g = 0; g < kGroups; ++g)
            for (int d = 0; d < kDays + 10; ++d)
                for (int c = 0; c < kCells; ++c) {
                    rst[at(g, d) + static_cast<std::size_t>(c)] = gen.resistance(g, c, d);
                    mv[at(g, d) + static_cast<std::size_t>(c)] = gen.millivolts(g, c, d);
                }
    }
    static std::size_t at(int g, int d) { return (static_cast<std::size_t>(g) * (kDays + 10) + d) * kCells; }
    std::vector<std::uint16_t> rst, mv;
};

void feedDay(HealthAnalysis& a, const Words& w, int g, int d, std::vector<double>& buf)
{
    const GroupKey key = groupInfo(g).key();
    const QDate day = kFirstDay.addDays(d);
    for (int c = 0; c < kCells; ++c) buf[static_cast<std::size_t>(c)] = w.rst[Words::at(g, d) + static_cast<std::size_t>(c)];
    a.addResistance(key, QDateTime(day, QTime(2, 0)), buf, 25.0);
    for (int c = 0; c < kCells; ++c)
        buf[static_cast<std::size_t>(c)] = w.mv[Words::at(g, d) + static_cast<std::size_t>(c)] / 1000.0;
    a.addVoltage(key, QDateTime(day, QTime(6, 0)), buf, 25.0, 0.8);
}

void BM_HealthAnalysisFirstRun(benchmark::State& state)
{
    const Words words;
    std::vector<double> buf(kCells);
    for (auto _ : state) {
        const double before = rssBaseline();
        const auto t0 = Clock::now();
        auto a = std::make_unique<HealthAnalysis>();
        for (const auto& g : allGroups()) a->setGroup(g);
        for (int g = 0; g < kGroups; ++g)
            for (int d = 0; d < kDays; ++d) feedDay(*a, words, g, d, buf);
        const auto t1 = Clock::now();
        const auto report = a->report();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(report);
        state.SetIterationTime(seconds(t2 - t0));
        state.counters["analysis_s"] = seconds(t1 - t0);
        state.counters["report_s"] = seconds(t2 - t1);
        state.counters["values"] = 2.0 * kGroups * kCells * kDays;
        state.counters["rss_growth_MiB"] = statusMiB("VmRSS:") - before;
        state.counters["rss_peak_growth_MiB"] = statusMiB("VmHWM:") - before;

        // A day after another, as HealthAnalysisNextDay measures it, within the same run.
        double worst = 0;
        for (int d = kDays; d < kDays + 10; ++d) {
            const auto n0 = Clock::now();
            for (int g = 0; g < kGroups; ++g) feedDay(*a, words, g, d, buf);
            benchmark::DoNotOptimize(a->report());
            worst = std::max(worst, seconds(Clock::now() - n0));
        }
        state.counters["next_day_worst_ms"] = worst * 1000;
    }
}
BENCHMARK(BM_HealthAnalysisFirstRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
