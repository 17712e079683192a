#include "HistoryOutput.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "Printable.h"
#include "history/HistoryReader.h"
#include "history/HistoryView.h"
#include "records/CapText.h"
#include "records/EventAlarmTexts.h"

namespace battctl {

// What the window shows, row by row of its upper grid: the selected row's texts, then its detail
// grid under its headings.
void PrintHistoryText(std::ostream& out, const bm::TBatGroupRecord& g, bm::LogKind kind,
                      const std::vector<bm::HistoryRecord>& records, int points)
{
    const bm::HistoryOptions opts = bm::HistoryOptionsFor(kind);
    out << opts.caption << "\n站点名称: " << Printable(g.TS_Name) << "\n电池组名称: " << Printable(g.BatGroupName) << "\n";
    bm::HistoryView view(kind, points, 0);
    view.present(records);
    for (int row = 1; row < view.upper.rows && !records.empty(); ++row) {
        view.selectRow(row);
        out << "\n";
        for (int c = 1; c < view.upper.columns; ++c) {
            if (view.upper.hidden(c)) continue;
            out << (c > 1 ? "  " : "") << view.upper.text(c, 0) << ": " << view.upper.text(c, row);
        }
        out << "\n";
        for (int r = 0; r < view.lower.rows; ++r) {
            for (int c = 1; c < view.lower.columns; ++c) out << (c > 1 ? "\t" : "") << view.lower.text(c, r);
            out << "\n";
        }
    }
}

namespace {

void PrintRecords(std::ostream& out, const QJsonArray& list)
{
    QJsonObject o;
    o["records"] = list;
    out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n";
}

template <class Records, class ToJson>
void PrintJson(std::ostream& out, const Records& records, ToJson toJson)
{
    QJsonArray list;
    for (const auto& r : records) list.append(toJson(r));
    PrintRecords(out, list);
}

void PrintLine(std::ostream& out, const std::vector<std::string>& texts)
{
    for (std::size_t i = 0; i < texts.size(); ++i) out << (i ? "\t" : "") << texts[i];
    out << "\n";
}

void PrintHeader(std::ostream& out, const char* title, const bm::TBatGroupRecord& g)
{
    out << title << "\n站点名称: " << Printable(g.TS_Name) << "\n电池组名称: " << Printable(g.BatGroupName) << "\n";
}

}  // namespace

void PrintHistoryJson(std::ostream& out, const std::vector<bm::HistoryRecord>& records)
{
    PrintJson(out, records, [](const bm::HistoryRecord& r) { return bm::HistoryRecordJson(r); });
}

void PrintCapText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::CapRecord>& records)
{
    PrintHeader(out, bm::kCapTitle, g);
    const bool columnWise = bm::IsColumnWiseCapType(g.EquiType);
    const auto sampleTitles = bm::CapSampleListTitles();
    const auto cellTitles = bm::CapCellListTitles();
    for (std::size_t page = 0; page < records.size(); ++page) {
        const bm::CapRecord& rec = records[page];
        const auto labels = bm::CapHeadLabelTexts(rec.head, columnWise);
        out << "\n[" << page + 1 << "]\n";
        // The second lowest cell's two labels are hidden in the window.
        for (std::size_t i = 0; i < 5; ++i) out << labels[i] << "\n";
        out << "\n";
        PrintLine(out, {"", sampleTitles[0], sampleTitles[1], sampleTitles[2]});
        for (std::size_t j = 0; j < rec.samples.size(); ++j) PrintLine(out, bm::CapSampleRowTexts(j, rec.samples[j]));
        for (std::size_t j = 0; j < rec.samples.size(); ++j) {
            const auto row = bm::CapSampleRowTexts(j, rec.samples[j]);
            out << "\n" << row[0] << "  " << sampleTitles[0] << ": " << row[1] << "  " << sampleTitles[1] << ": "
                << row[2] << "  " << sampleTitles[2] << ": " << row[3] << "\n";
            PrintLine(out, cellTitles);
            for (const auto& cell : bm::CapCellRowTexts(rec.samples[j])) PrintLine(out, cell);
        }
    }
}

void PrintCapJson(std::ostream& out, const std::vector<bm::CapRecord>& records)
{
    PrintJson(out, records, [](const bm::CapRecord& r) { return bm::CapRecordJson(r); });
}

void PrintMonthText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::MonthRecord>& records)
{
    PrintHeader(out, bm::kMonthTitle, g);
    for (const auto& r : records) {
        out << "\n" << bm::MonthGridTitle() << ": " << bm::YearMonthText(r) << "\n";
        const auto values = bm::MonthRowValues(r);
        for (std::size_t i = 0; i < bm::kMonthRows; ++i) PrintLine(out, {bm::MonthRowLabels()[i], values[i]});
    }
}

void PrintMonthJson(std::ostream& out, const std::vector<bm::MonthRecord>& records)
{
    PrintJson(out, records, [](const bm::MonthRecord& r) { return bm::MonthRecordJson(r); });
}

void PrintEventText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::EventRecord>& records)
{
    PrintHeader(out, bm::kEventTitle, g);
    PrintLine(out, bm::EventGridTitles());
    const auto& table = bm::EventTextsOf(g.EquiType);
    for (const auto& r : records) PrintLine(out, bm::EventRowTexts(table, r));
}

void PrintEventJson(std::ostream& out, int equipmentType, const std::vector<bm::EventRecord>& records)
{
    const auto& table = bm::EventTextsOf(equipmentType);
    PrintJson(out, records, [&](const bm::EventRecord& r) { return bm::EventRecordJson(table, r); });
}

void PrintAlarmText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::AlarmRecord>& records)
{
    PrintHeader(out, bm::kAlarmTitle, g);
    PrintLine(out, bm::AlarmGridTitles());
    const auto& table = bm::AlarmTextsOf(g.EquiType);
    for (const auto& r : records) PrintLine(out, bm::AlarmRowTexts(table, r));
}

void PrintAlarmJson(std::ostream& out, int equipmentType, const std::vector<bm::AlarmRecord>& records)
{
    const auto& table = bm::AlarmTextsOf(equipmentType);
    // The cell is a number here, as in the other kinds' JSON. The store keeps the grid's text
    // ("007"): its alarm rows are keyed by their JSON, so a changed form would keep every record
    // read again twice.
    PrintJson(out, records, [&](const bm::AlarmRecord& r) {
        QJsonObject o = bm::AlarmRecordJson(table, r);
        o["cell"] = r.cell;
        return o;
    });
}

}  // namespace battctl
