/*
 * Turns a decoded reading into the texts that a printed or exported report takes.
 * monitorReportInput first fills the parts common to both pages, then the rows of the page asked
 * for: one per cell for voltages and resistances, otherwise one per temperature or tie bar,
 * whichever list is longer. Each column goes through itemAt, so a list shorter than its row count
 * yields empty texts and no read past its end.
 */
#include "realtime/MonitorReport.h"

#include <algorithm>

#include "realtime/MonitorGrids.h"
#include "realtime/RealtimeText.h"

namespace bm {

namespace {

// Printed group words: the signed ones in the shortest form ("25", "-0.5"), not "%.1f".
std::string printedGroupWord(const RealtimeReading& r, std::size_t i)
{
    const std::uint16_t w = r.groupWord(i);
    const std::size_t signedWords = r.groupLayout().lastSignedWord;
    if (i == 0) return shortestTenthsText(w);
    if (i <= signedWords) return shortestSignMagnitudeText(w);
    return integerText(w);
}

template <class V, class F>
std::string itemAt(const V& list, std::size_t k, F text)
{
    return k < list.size() ? text(list[k]) : std::string();
}

}  // namespace

report::RealtimeReportInput monitorReportInput(const RealtimeReading& r, const std::string& tsName,
                                               const std::string& groupName, report::CellPage page)
{
    report::RealtimeReportInput in;
    in.equipmentType = r.equipmentType;
    in.page = page;
    in.volCollectTime = voltageTimeText(r);
    in.rstCollectTime = resistanceTimeText(r);
    in.tsName = tsName;
    in.groupName = groupName;
    in.batCount = r.counts.N;
    // The last word of the block holds alarm bits, so the loop stops one short of it. Comparing i
    // + 1 also copes with an empty block, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < r.groupBlock.size(); ++i) in.groupWords.push_back(printedGroupWord(r, i));
    auto integer = [](std::uint32_t v) { return integerText(v); };
    if (page == report::CellPage::VoltageResistance) {
        for (std::size_t k = 0; k < static_cast<std::size_t>(r.counts.N); ++k)
            in.points.push_back({itemAt(r.cellVoltages, k, [](std::uint16_t v) { return millivoltText(v); }),
                                 itemAt(r.cellResistances, k, integer)});
        return in;
    }
    const int tiebars = readsTiebars(r.equipmentType, r.counts.I) ? r.counts.I : 0;
    // With 4 temperatures and 6 tie bars there are 6 rows, and the last two have an empty first
    // column.
    const auto rows = static_cast<std::size_t>(std::max(r.counts.T, tiebars));
    for (std::size_t k = 0; k < rows; ++k)
        in.points.push_back({k < static_cast<std::size_t>(r.counts.T)
                                 ? itemAt(r.temperatures, k, [](std::uint16_t v) { return signMagnitudeText(v); })
                                 : std::string(),
                             k < static_cast<std::size_t>(tiebars) ? itemAt(r.tieBars, k, integer) : std::string()});
    return in;
}

}  // namespace bm
