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
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    StringGrid1 = NewRecordGrid("StringGrid1", Splitter1);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid2 = NewRecordGrid("StringGrid2", Splitter1);
    StringGrid2->setSelectionMode(QAbstractItemView::NoSelection);
    Splitter1->setSizes({220, 300});
    body()->addWidget(Splitter1);
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 1) StringGrid1Click(row);
    });
}

void TfrmMonthReport::SetUpGrids()
{
    StringGrid1->setColumnCount(2);
    StringGrid1->setRowCount(13);
    StringGrid1->setColumnWidth(0, 15);
    StringGrid1->setColumnWidth(1, 110);
    SetGridText(StringGrid1, 0, 1, MonthGridTitle());
    StringGrid2->setColumnCount(2);
    StringGrid2->setRowCount(11);
    const auto& labels = MonthRowLabels();
    for (std::size_t i = 0; i < labels.size(); ++i) SetGridText(StringGrid2, static_cast<int>(i) + 1, 0, labels[i]);
    StringGrid2->setColumnWidth(0, QFontMetrics(StringGrid2->font()).horizontalAdvance(QString::fromStdString(labels[1])) + 10);
    StringGrid2->setColumnWidth(1, 200);
}

void TfrmMonthReport::Presented(const LogRows& rows)
{
    records_ = DecodeMonthRecords(rows);
    StringGrid1->setRowCount(static_cast<int>(records_.size()) + 1);
    for (std::size_t r = 0; r < records_.size(); ++r) SetGridText(StringGrid1, static_cast<int>(r) + 1, 1, YearMonthText(records_[r]));
    row_ = 1;
    if (!records_.empty()) StringGrid1->selectRow(1);
    FillAnalysis();
}

void TfrmMonthReport::StringGrid1Click(int row)
{
    if (records_.empty() || row < 1 || row > static_cast<int>(records_.size())) return;
    row_ = row;
    StringGrid1->selectRow(row);
    FillAnalysis();
}

void TfrmMonthReport::FillAnalysis()
{
    if (records_.empty()) return;
    const auto values = MonthRowValues(records_[static_cast<std::size_t>(row_ - 1)]);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int gridRow = static_cast<int>(i) + 1;
        SetGridText(StringGrid2, gridRow, 1, values[i]);
        auto* it = StringGrid2->item(gridRow, 1);
        switch (MonthCellColourOf(gridRow, 1)) {
        case MonthCellColour::Yellow: it->setBackground(QColor(Qt::yellow)); break;
        case MonthCellColour::Red: it->setBackground(QColor(Qt::red)); break;
        case MonthCellColour::Normal: break;
        }
        it->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

RecordReportInput TfrmMonthReport::ReportInput() const
{
    RecordReportInput in = BaseInput(RecordWindow::Month);
    if (records_.empty()) return in;
    const MonthRecord& r = records_[static_cast<std::size_t>(row_ - 1)];
    in.row = MonthReportRow(r);
    in.table = MonthReportTable(r);
    return in;
}

}  // namespace bm
