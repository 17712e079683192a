// Exporting and preparing the real-time view's report of 300 cells: both run on the UI thread
// when the user presses "导出" or "打印", so each should stay well under 200 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "realtime/RealtimeReport.h"
#include "report/XlsxFile.h"

namespace {

bm::report::RealtimeReportInput reading(int cells)
{
    bm::report::RealtimeReportInput in;
    in.equipmentType = 10;
    in.volCollectTime = "24-05-01  12:00:00";
    in.rstCollectTime = "24-05-01  11:00:00";
    in.tsName = "一号变电站";
    in.groupName = "1#组";
    in.batCount = cells;
    in.groupWords = {"53.5", "-0.5", "65531", "1.2", "25.1", "24", "3", "7", "5", "12", "30", "80", "120", "75", "110", "9"};
    for (int k = 0; k < cells; ++k) {
        char v[16];
        // Voltages repeat every 100 cells: cell 0 gives "2.100", cell 99 "2.199" and cell 100
        // "2.100" again.
        std::snprintf(v, sizeof v, "%.3f", 2.1 + (k % 100) / 1000.0);
        in.points.push_back({v, std::to_string(300 + k)});
    }
    return in;
}

// Times building the sheet and writing it to disk together. The input and the directory are made
// once before the loop, and the removal comes after it, so none of these is timed.
void BM_RealtimeExport300(benchmark::State& state)
{
    const auto in = reading(300);
    const auto dir = std::filesystem::temp_directory_path() / "battmon-bench-report";
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        const auto sheet = bm::report::realtimeSheet(in);
        // A result that tests true means the write failed.
        if (bm::report::writeXlsx(sheet, dir / "rt.xlsx")) state.SkipWithError("write failed");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RealtimeExport300)->Unit(benchmark::kMillisecond);

void BM_RealtimeReport300(benchmark::State& state)
{
    const auto in = reading(300);
    // Nothing else uses the prepared report, so DoNotOptimize keeps the compiler from dropping the
    // work being measured.
    for (auto _ : state) benchmark::DoNotOptimize(bm::report::prepareRealtimeReport(in));
}
BENCHMARK(BM_RealtimeReport300)->Unit(benchmark::kMillisecond);

}  // namespace
