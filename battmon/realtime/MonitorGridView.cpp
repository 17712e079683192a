/*
 * Shows a GridModel in a table widget whose cells are painted by its own delegate. display()
 * copies the model, sizes rows and columns to it and mirrors the texts into table items, but the
 * delegate reads the copied model rather than the items. Text, kind, colour and weight therefore
 * all come from model_, and a change to an item alone would not show.
 */
#include "MonitorGridView.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace bm {

namespace {

constexpr int kRowHeight = 22;
constexpr int kTitleRowHeight = 30;

QColor textColour(CellColour c, const QPalette& pal)
{
    switch (c) {
    case CellColour::Red: return QColor(255, 0, 0);
    case CellColour::Green: return QColor(0, 128, 0);
    default: return pal.color(QPalette::Text);
    }
}

class GridPainter final : public QStyledItemDelegate {
public:
    // The grid is both the delegate's parent, which deletes it, and the source of the model. The
    // cast serves only the parent argument; painting uses the const pointer.
    GridPainter(const MonitorGridView* grid) : QStyledItemDelegate(const_cast<MonitorGridView*>(grid)), grid_(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const GridModel& m = grid_->model();
        const int c = index.column(), r = index.row();
        // The table's size and the model's can differ while one of them is being changed, and at()
        // does not check its indexes.
        if (c >= m.columns || r >= m.rows) return;
        const GridCell& cell = m.at(c, r);
        const bool fixed = c == 0 || r == 0;
        const QColor face = opt.palette.color(QPalette::Button);
        QFont font = opt.font;
        font.setBold(cell.bold);
        p->save();
        p->setFont(font);
        p->fillRect(opt.rect, fixed ? face : opt.palette.color(QPalette::Base));
        p->setPen(opt.palette.color(QPalette::Mid));
        // The view's own grid is switched off, so each cell draws its bottom and right line.
        p->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
        p->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
        // Titles break their lines with "\r\n"; without the '\r' the '\n' alone makes the break.
        const QString text = QString::fromStdString(cell.text).remove(QLatin1Char('\r'));
        const QRect inner = opt.rect.adjusted(2, 2, -2, -2);
        p->setPen(opt.palette.color(QPalette::Text));
        // Without the draw handler, in column 0 and for empty text, kind and colour are ignored.
        if (!m.painted || c == 0 || text.isEmpty()) {
            p->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text);
        } else if (cell.kind == CellKind::Number) {
            p->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text);
            // The fill covers the left-aligned text just drawn, leaving the grid line around it,
            // and the number is then drawn centred with its sign: "3" shows as "3#".
            p->fillRect(opt.rect.adjusted(1, 1, -1, -1), face);
            p->drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text + QLatin1Char('#'));
        } else if (cell.kind == CellKind::Title) {
            // Two lines of a title need the whole height of the 30-pixel row.
            p->drawText(opt.rect.adjusted(2, 0, -2, 0), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, text);
        } else {
            p->setPen(textColour(cell.colour, opt.palette));
            p->drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
        p->restore();
    }

private:
    const MonitorGridView* grid_;
};

}  // namespace

MonitorGridView::MonitorGridView(QWidget* parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setItemDelegate(new GridPainter(this));
}

void MonitorGridView::display(const GridModel& model)
{
    // Copied before the table is resized, since the delegate looks up every cell in model_.
    model_ = model;
    setUpdatesEnabled(false);
    setColumnCount(model.columns);
    setRowCount(model.rows);
    for (int c = 0; c < model.columns; ++c) {
        const int w = model.widths[static_cast<std::size_t>(c)];
        // Set for shown columns too, so that a column hidden by the previous model comes back.
        setColumnHidden(c, w < 0);
        if (w >= 0) setColumnWidth(c, w);
    }
    if (model.rows > 0) setRowHeight(0, kTitleRowHeight);
    for (int r = 0; r < model.rows; ++r)
        for (int c = 0; c < model.columns; ++c) {
            const QString text = QString::fromStdString(model.at(c, r).text);
            // Items from an earlier display() are reused; new ones, which the table then owns, are
            // made only where the grid has grown.
            if (auto* it = item(r, c))
                it->setText(text);
            else
                setItem(r, c, new QTableWidgetItem(text));
        }
    setUpdatesEnabled(true);
    // Kinds and colours live only in the model, so a change in them alone would not make the table
    // repaint.
    viewport()->update();
}

}  // namespace bm
