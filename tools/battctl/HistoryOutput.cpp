/*
 * Writes device history to a stream supplied by the caller, either as the text a history window
 * would show or as JSON. The text printers begin with the title and the station and group names,
 * then fill rows with texts from the bm record helpers, so wording and number formats are decided
 * there and only the layout here. The JSON printers share one template that converts record by
 * record and wraps the list in a "records" object. Event and alarm printers first pick a text
 * table by equipment type. No state is kept between calls.
 */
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
void printHistoryText(std::ostream& out, const bm::TBatGroupRecord& g, bm::LogKind kind,
                      const std::vector<bm::HistoryRecord>& records, int points)
{
    const bm::HistoryOptions opts = bm::historyOptionsFor(kind);
    out << opts.caption << "\n站点名称: " << printable(g.TS_Name) << "\n电池组名称: " << printable(g.BatGroupName) << "\n";
    bm::HistoryView view(kind, points, 0);
    view.present(records);
    // Row 0 of the upper grid holds the headings, so records start at row 1. The test for empty
    // records keeps any row the view still counts from being printed as if it were a record.
    for (int row = 1; row < view.upper.rows && !records.empty(); ++row) {
        // Selecting comes before any read of the lower grid, which shows the detail of the
        // selected row only.
        view.selectRow(row);
        out << "\n";
        for (int c = 1; c < view.upper.columns; ++c) {
            // Row 0 of the same column supplies the label, giving "heading: value" pairs on one
            // line.
            if (view.upper.hidden(c)) continue;
            out << (c > 1 ? "  " : "") << view.upper.text(c, 0) << ": " << view.upper.text(c, row);
        }
        out << "\n";
        // Starts at row 0, unlike the loop above, so that the detail headings come out as the
        // first line. Column 0 is left out in both grids.
        for (int r = 0; r < view.lower.rows; ++r) {
            for (int c = 1; c < view.lower.columns; ++c) out << (c > 1 ? "\t" : "") << view.lower.text(c, r);
            out << "\n";
        }
    }
}

namespace {

void printRecords(std::ostream& out, const QJsonArray& list)
{
    QJsonObject o;
    o["records"] = list;
    // Compact form has no line breaks, so the whole list is one line of output.
    out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n";
}

// `toJson` may return anything QJsonArray can append. The order of the records is kept, and an
// empty list prints {"records":[]} rather than nothing.
template <class Records, class ToJson>
void printJson(std::ostream& out, const Records& records, ToJson toJson)
{
    QJsonArray list;
    for (const auto& r : records) list.append(toJson(r));
    printRecords(out, list);
}

// Tabs stand between the texts, with none after the last. An empty text still holds its column:
// {"", "a"} prints a tab and then "a".
void printLine(std::ostream& out, const std::vector<std::string>& texts)
{
    for (std::size_t i = 0; i < texts.size(); ++i) out << (i ? "\t" : "") << texts[i];
    out << "\n";
}

// The names come from record files and go through printable(); the title is one of the program's
// own constants and is written as it is.
void printHeader(std::ostream& out, const char* title, const bm::TBatGroupRecord& g)
{
    out << title << "\n站点名称: " << printable(g.TS_Name) << "\n电池组名称: " << printable(g.BatGroupName) << "\n";
}

}  // namespace

void printHistoryJson(std::ostream& out, const std::vector<bm::HistoryRecord>& records)
{
    printJson(out, records, [](const bm::HistoryRecord& r) { return bm::historyRecordJson(r); });
}

void printCapText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::CapRecord>& records)
{
    printHeader(out, bm::kCapTitle, g);
    const bool columnWise = bm::isColumnWiseCapType(g.EquiType);
    const auto sampleTitles = bm::capSampleListTitles();
    const auto cellTitles = bm::capCellListTitles();
    for (std::size_t page = 0; page < records.size(); ++page) {
        const bm::CapRecord& rec = records[page];
        const auto labels = bm::capHeadLabelTexts(rec.head, columnWise);
        out << "\n[" << page + 1 << "]\n";
        // The second lowest cell's two labels are hidden in the window.
        for (std::size_t i = 0; i < 5; ++i) out << labels[i] << "\n";
        out << "\n";
        // The empty first title stands over the sample's own label, which is the first text of
        // each row below.
        printLine(out, {"", sampleTitles[0], sampleTitles[1], sampleTitles[2]});
        for (std::size_t j = 0; j < rec.samples.size(); ++j) printLine(out, bm::capSampleRowTexts(j, rec.samples[j]));
        // A second pass, so that the complete sample list stands before the first cell list. Each
        // sample's row is built again and its four texts are reused as a caption: row[0] is the
        // label, row[1] to row[3] belong to the three sample titles.
        for (std::size_t j = 0; j < rec.samples.size(); ++j) {
            const auto row = bm::capSampleRowTexts(j, rec.samples[j]);
            out << "\n" << row[0] << "  " << sampleTitles[0] << ": " << row[1] << "  " << sampleTitles[1] << ": "
                << row[2] << "  " << sampleTitles[2] << ": " << row[3] << "\n";
            printLine(out, cellTitles);
            for (const auto& cell : bm::capCellRowTexts(rec.samples[j])) printLine(out, cell);
        }
    }
}

void printCapJson(std::ostream& out, const std::vector<bm::CapRecord>& records)
{
    printJson(out, records, [](const bm::CapRecord& r) { return bm::capRecordJson(r); });
}

void printMonthText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::MonthRecord>& records)
{
    printHeader(out, bm::kMonthTitle, g);
    for (const auto& r : records) {
        out << "\n" << bm::monthGridTitle() << ": " << bm::yearMonthText(r) << "\n";
        const auto values = bm::monthRowValues(r);
        // Labels and values are paired by index, so both must hold at least kMonthRows entries in
        // the same order.
        for (std::size_t i = 0; i < bm::kMonthRows; ++i) printLine(out, {bm::monthRowLabels()[i], values[i]});
    }
}

void printMonthJson(std::ostream& out, const std::vector<bm::MonthRecord>& records)
{
    printJson(out, records, [](const bm::MonthRecord& r) { return bm::monthRecordJson(r); });
}

void printEventText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::EventRecord>& records)
{
    printHeader(out, bm::kEventTitle, g);
    printLine(out, bm::eventGridTitles());
    // One table serves the whole list, since all records belong to one group and so to one
    // equipment type.
    const auto& table = bm::eventTextsOf(g.EquiType);
    for (const auto& r : records) printLine(out, bm::eventRowTexts(table, r));
}

void printEventJson(std::ostream& out, int equipmentType, const std::vector<bm::EventRecord>& records)
{
    // JSON has no heading, so the caller passes just the equipment type instead of the group
    // record.
    const auto& table = bm::eventTextsOf(equipmentType);
    printJson(out, records, [&](const bm::EventRecord& r) { return bm::eventRecordJson(table, r); });
}

void printAlarmText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::AlarmRecord>& records)
{
    printHeader(out, bm::kAlarmTitle, g);
    printLine(out, bm::alarmGridTitles());
    const auto& table = bm::alarmTextsOf(g.EquiType);
    for (const auto& r : records) printLine(out, bm::alarmRowTexts(table, r));
}

void printAlarmJson(std::ostream& out, int equipmentType, const std::vector<bm::AlarmRecord>& records)
{
    const auto& table = bm::alarmTextsOf(equipmentType);
    // The cell is a number here, as in the other kinds' JSON. The store keeps the grid's text
    // ("007"): its alarm rows are keyed by their JSON, so a changed form would keep every record
    // read again twice.
    printJson(out, records, [&](const bm::AlarmRecord& r) {
        QJsonObject o = bm::alarmRecordJson(table, r);
        // Replaces the text under the same key: a cell stored as "007" is printed as 7.
        o["cell"] = r.cell;
        return o;
    });
}

}  // namespace battctl
