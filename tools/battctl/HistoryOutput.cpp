#include "HistoryOutput.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "history/HistoryReader.h"
#include "history/HistoryView.h"

namespace battctl {

// What the window shows, row by row of its upper grid: the selected row's texts, then its detail
// grid under its headings.
void PrintHistoryText(std::ostream& out, const bm::TBatGroupRecord& g, bm::LogKind kind,
                      const std::vector<bm::HistoryRecord>& records, int points)
{
    const bm::HistoryOptions opts = bm::HistoryOptionsFor(kind);
    out << opts.caption << "\n站点名称: " << g.TS_Name << "\n电池组名称: " << g.BatGroupName << "\n";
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

void PrintHistoryJson(std::ostream& out, const std::vector<bm::HistoryRecord>& records)
{
    QJsonArray list;
    for (const auto& r : records) list.append(bm::HistoryRecordJson(r));
    QJsonObject o;
    o["records"] = list;
    out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n";
}

}  // namespace battctl
