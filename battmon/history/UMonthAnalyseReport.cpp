/*
 * Shows the monthly log as a list of months over the analysis of one of them. presented decodes
 * the rows into records_ and picks the first month; a click moves row_ and fills the lower grid
 * again. The report reads the same records_ and row_, so it always matches the selected month.
 */
#include "history/UMonthAnalyseReport.h"

#include <QFontMetrics>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "records/RecordCopies.h"

namespace bm {

TfrmMonthReport::TfrmMonthReport(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : TLogRecordWindow(LogKind::Month, group, std::move(link), parent)
{
    gridSplitter = new QSplitter(Qt::Vertical, this);
    gridSplitter->setObjectName("Splitter1");
    gridSplitter->setChildrenCollapsible(false);
    recordGrid = newRecordGrid("StringGrid1", gridSplitter);
    recordGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    recordGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    detailGrid = newRecordGrid("StringGrid2", gridSplitter);
    detailGrid->setSelectionMode(QAbstractItemView::NoSelection);
    gridSplitter->setSizes({220, 300});
    body()->addWidget(gridSplitter);
    connect(recordGrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        // Grid row 0 holds the title, so a click there selects no month.
        if (row >= 1) StringGrid1Click(row);
    });
}

void TfrmMonthReport::setUpGrids()
{
    recordGrid->setColumnCount(2);
    // One title row and twelve rows to start with; presented sets the count again from the records
    // found.
    recordGrid->setRowCount(13);
    recordGrid->setColumnWidth(0, 15);
    recordGrid->setColumnWidth(1, 110);
    setGridText(recordGrid, 0, 1, monthGridTitle());
    detailGrid->setColumnCount(2);
    detailGrid->setRowCount(11);
    const auto& labels = monthRowLabels();
    for (std::size_t i = 0; i < labels.size(); ++i) setGridText(detailGrid, static_cast<int>(i) + 1, 0, labels[i]);
    // The column is as wide as the second label in the grid's own font, plus 10 pixels.
    detailGrid->setColumnWidth(0, QFontMetrics(detailGrid->font()).horizontalAdvance(QString::fromStdString(labels[1])) + 10);
    detailGrid->setColumnWidth(1, 200);
}

void TfrmMonthReport::presented(const LogRows& rows)
{
    records_ = decodeMonthRecords(rows);
    recordGrid->setRowCount(static_cast<int>(records_.size()) + 1);
    for (std::size_t r = 0; r < records_.size(); ++r) setGridText(recordGrid, static_cast<int>(r) + 1, 1, yearMonthText(records_[r]));
    // row_ counts grid rows from 1, so its record is records_[row_ - 1]. It goes back to 1 for
    // each new set of rows, before fillAnalysis uses it.
    row_ = 1;
    if (!records_.empty()) recordGrid->selectRow(1);
    fillAnalysis();
}

void TfrmMonthReport::StringGrid1Click(int row)
{
    // Also guards calls that don't come from the grid: a row past the records would index outside
    // the vector.
    if (records_.empty() || row < 1 || row > static_cast<int>(records_.size())) return;
    row_ = row;
    recordGrid->selectRow(row);
    fillAnalysis();
}

void TfrmMonthReport::fillAnalysis()
{
    if (records_.empty()) return;
    const auto values = monthRowValues(records_[static_cast<std::size_t>(row_ - 1)]);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int gridRow = static_cast<int>(i) + 1;
        setGridText(detailGrid, gridRow, 1, values[i]);
        // The text is set first because the item is fetched and used right after it.
        auto* it = detailGrid->item(gridRow, 1);
        switch (monthCellColourOf(gridRow, 1)) {
        case MonthCellColour::Yellow: it->setBackground(QColor(Qt::yellow)); break;
        case MonthCellColour::Red: it->setBackground(QColor(Qt::red)); break;
        case MonthCellColour::Normal: break;
        }
        it->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

RecordReportInput TfrmMonthReport::reportInput() const
{
    RecordReportInput in = baseInput(RecordWindow::Month);
    // Without records there is no month to index, so the input goes out with no row and no table
    // of its own.
    if (records_.empty()) return in;
    const MonthRecord& r = records_[static_cast<std::size_t>(row_ - 1)];
    in.row = monthReportRow(r);
    in.table = monthReportTable(r);
    return in;
}

}  // namespace bm
