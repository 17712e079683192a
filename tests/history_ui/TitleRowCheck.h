/*
 * Scrolls a filled, visible grid to its end and checks that the titles of its row 0 are still
 * shown, by a horizontal header with the same texts above the viewport, while row 0 itself is
 * hidden.
 */
#pragma once
// The title row of a history or record grid stays in view while its rows scroll.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

namespace bmtest {

inline void expectTitleRowStaysInView(QTableWidget* t)
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    t->scrollToBottom();
    QCoreApplication::processEvents();
    // Without a scroll range the checks below would prove nothing.
    ASSERT_GT(t->verticalScrollBar()->maximum(), 0) << "the rows must be more than the grid shows";
    EXPECT_GT(t->rowAt(0), 1) << "the rows scrolled";
    const QHeaderView* h = t->horizontalHeader();
    EXPECT_TRUE(h->isVisible());
    EXPECT_LE(h->geometry().bottom(), t->viewport()->geometry().top());
    for (int c = 0; c < t->columnCount(); ++c) {
        // A column without a title item must have an empty header text.
        const QString title = t->item(0, c) ? t->item(0, c)->text() : QString();
        EXPECT_EQ(t->model()->headerData(c, Qt::Horizontal).toString(), title) << "column " << c;
    }
    EXPECT_TRUE(t->isRowHidden(0)) << "the titles are not shown twice";
}

}  // namespace bmtest
