/*
 * Gives the record windows their common helpers: progress display, profile choice, a fixed title
 * row, and the calls that pass a report or worksheet to the output. freezeTitleRow copies row 0
 * into the table's header once and then again on model signals, so callers can go on writing
 * titles as plain cells.
 */
#include "history/RecordWidgets.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>
#include <algorithm>

#include "platform/UProgress.h"
#include "report/ReportOutput.h"

namespace bm {

void showRecordProgress(QWidget* owner, const HistoryProgress& p)
{
    showReadProgress(owner, p.total, p.done, p.visible);
}

namespace {

// Copies the titles of columns first to last, clamped to the table. A missing cell gives an empty
// heading, and with no columns last is -1, so nothing is copied.
void copyTitles(QTableWidget* t, int first, int last)
{
    for (int c = std::max(0, first); c <= last && c < t->columnCount(); ++c) {
        const QTableWidgetItem* cell = t->rowCount() > 0 ? t->item(0, c) : nullptr;
        const QString text = cell ? cell->text() : QString();
        QTableWidgetItem* head = t->horizontalHeaderItem(c);
        if (!head) {
            head = new QTableWidgetItem;
            t->setHorizontalHeaderItem(c, head);
        }
        if (head->text() != text) head->setText(text);
    }
    if (t->rowCount() > 0 && !t->isRowHidden(0)) t->setRowHidden(0, true);
}

}  // namespace

void freezeTitleRow(QTableWidget* t)
{
    QHeaderView* h = t->horizontalHeader();
    h->setSectionsClickable(false);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->show();
    QAbstractItemModel* m = t->model();
    auto all = [t] { copyTitles(t, 0, t->columnCount() - 1); };
    // Only changes that include row 0 can alter a title; others are skipped, so filling data rows
    // does not copy the titles each time.
    QObject::connect(m, &QAbstractItemModel::dataChanged, t, [t](const QModelIndex& from, const QModelIndex& to) {
        if (from.row() == 0) copyTitles(t, from.column(), to.column());
    });
    // A title row made anew (rows cleared and added again) is hidden anew.
    QObject::connect(m, &QAbstractItemModel::rowsInserted, t, all);
    QObject::connect(m, &QAbstractItemModel::rowsRemoved, t, all);
    QObject::connect(m, &QAbstractItemModel::columnsInserted, t, all);
    // Not on a model reset: the table's model resets as the table is destroyed, with its headers
    // gone (and these grids never clear their contents).
    all();
}

TRegProfile recordProfileFor(const TBatGroupRecord& g)
{
    // If profileOf finds nothing for the group's type, the current general profile is used, so
    // callers get a profile in either case.
    if (auto p = profileOf(g.EquiType, profile())) return *p;
    return profile();
}

void printRecords(const RecordReportInput& in, QWidget* parent)
{
    report::reportOutput().preview(prepareRecordReport(in), parent);
}

void exportRecords(const RecordReportInput& in, QWidget* parent)
{
    report::reportOutput().exportSheet(recordSheet(in), parent);
}

}  // namespace bm
