#include "history/RecordWidgets.h"

#include <QProgressBar>

#include "platform/UProgress.h"
#include "report/ReportPrinter.h"

namespace bm {

QFont RecordFont(bool bold, int px)
{
    QFont f(QStringLiteral("宋体"));
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QPushButton* RecordButton(const char* text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    b->setFont(RecordFont());
    return b;
}

void ShowRecordProgress(QWidget* owner, const HistoryProgress& p)
{
    ShowReadProgress(owner, p.maximum, p.position, p.visible);
}

TRegProfile RecordProfileFor(const TBatGroupRecord& g)
{
    if (auto p = ProfileOf(g.EquiType, Profile())) return *p;
    return Profile();
}

RecordReports& recordReports()
{
    static RecordReports hooks;
    return hooks;
}

void PrintRecords(const RecordReportInput& in, QWidget* parent)
{
    if (recordReports().print)
        recordReports().print(in, parent);
    else
        report::showReportPreview(prepareRecordReport(in), parent);
}

void ExportRecords(const RecordReportInput& in, QWidget* parent)
{
    if (recordReports().exportSheet)
        recordReports().exportSheet(in, parent);
    else
        report::exportSheetForUser(recordSheet(in));
}

}  // namespace bm
