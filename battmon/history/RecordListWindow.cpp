/*
 * Shows a battery group's event or alarm log as a grid and keeps the shown texts for printing and
 * export. setUpGrids lays out the titles in row 0. presented then asks the derived class's
 * rowTexts for the texts of the records, stores them in rows_ and writes them from row 1 and
 * column 1 on. reportInput hands out the same rows_, so a printout or worksheet carries what the
 * grid shows.
 */
#include "history/RecordListWindow.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "records/RecordCopies.h"

namespace bm {

namespace {

// StringGrid1DrawCell: the background, then the text inside the rectangle shrunk by the inset,
// as RecordCellDrawingOf says for the column and row.
class RecordCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const RecordCellDrawing d = recordCellDrawingOf(index.column(), index.row());
        const QVariant bg = index.data(Qt::BackgroundRole);
        p->fillRect(option.rect, bg.isValid() ? bg.value<QBrush>() : option.palette.base());
        // The right and bottom edges move by negative amounts: with an inset of 2, a 100 by 20
        // cell leaves 96 by 16 for its text.
        const QRect r = option.rect.adjusted(d.inset, d.inset, -d.inset, -d.inset);
        int flags = d.centred ? Qt::AlignHCenter : Qt::AlignLeft;
        flags |= d.verticallyCentred ? Qt::AlignVCenter : Qt::AlignTop;
        if (d.wrapped) flags |= Qt::TextWordWrap;
        p->save();
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(r, flags, index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

}  // namespace

TRecordListWindow::TRecordListWindow(LogKind kind, const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                                     QWidget* parent)
    : TLogRecordWindow(kind, group, std::move(link), parent)
{
    recordGrid = newRecordGrid("StringGrid1", this);
    recordGrid->setSelectionMode(QAbstractItemView::NoSelection);
    recordGrid->setItemDelegate(new RecordCellDelegate(recordGrid));
    body()->addWidget(recordGrid);
}

void TRecordListWindow::setUpGrids()
{
    const auto titles = columnTitles();
    // One column more than there are titles: column 0 is a narrow margin without text, so title c
    // goes to column c + 1.
    recordGrid->setColumnCount(static_cast<int>(titles.size()) + 1);
    recordGrid->setRowCount(50);
    for (std::size_t c = 0; c < titles.size(); ++c) setGridText(recordGrid, 0, static_cast<int>(c) + 1, titles[c]);
    recordGrid->setColumnWidth(0, 15);
}

void TRecordListWindow::presented(const LogRows& rows)
{
    rows_ = rowTexts(rows);
    recordGrid->setRowCount(static_cast<int>(rows_.size()) + 1);
    for (std::size_t r = 0; r < rows_.size(); ++r)
        for (std::size_t c = 0; c < rows_[r].size(); ++c)
            setGridText(recordGrid, static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows_[r][c]);
    // A text wider than its column widens it (the time stamps, the longer event texts).
    const QFontMetrics fm(recordGrid->font());
    // Widths are worked out afresh on each call, so a column shrinks again when the new texts are
    // shorter. Row 0 is measured too, so titles count. A longest text of 130 pixels gives 140; one
    // of 60 keeps the minimum of 100.
    for (int c = 1; c < recordGrid->columnCount(); ++c) {
        int w = 100;
        for (int r = 0; r < recordGrid->rowCount(); ++r)
            if (auto* it = recordGrid->item(r, c)) w = std::max(w, fm.horizontalAdvance(it->text()) + 10);
        recordGrid->setColumnWidth(c, w);
    }
}

RecordReportInput TRecordListWindow::reportInput() const
{
    RecordReportInput in = baseInput(kind() == LogKind::Event ? RecordWindow::Event : RecordWindow::Alarm);
    in.table = rows_;
    return in;
}

}  // namespace bm
