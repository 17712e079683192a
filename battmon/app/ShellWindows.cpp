/*
 * Maps each ShellWindow value to a fixed text. The strings are literals, so the pointer stays
 * valid for the whole run and the caller must not free it.
 */
#include "app/ShellWindows.h"

namespace bm {

const char* shellWindowName(ShellWindow w)
{
    // There is no default case, so a compiler with switch warnings on can report an enumerator
    // added without a name here.
    switch (w) {
    case ShellWindow::Login: return "TfrmLogin";
    case ShellWindow::About: return "TfrmAbout";
    case ShellWindow::Exit: return "TfrmExit";
    case ShellWindow::GroupPicker: return "TfrmSelectBatteryGroup";
    case ShellWindow::UserInfo: return "TfrmUserInfo";
    case ShellWindow::TSBatteryGroup: return "TfrmTSBatteryGroup";
    case ShellWindow::InfoMonitor: return "TfrmInfoMonitor";
    case ShellWindow::History: return "TfrmHistory";
    case ShellWindow::SingleRSTHistory: return "TfrmSingleRSTHistory";
    case ShellWindow::GroupVolCurrentHistory: return "TfrmGroupVolCurrentHistory";
    case ShellWindow::BatCapRecord: return "TfrmBatCapRecord";
    case ShellWindow::BatCapRecordVtl: return "TfrmBatCapRecordVtl";
    case ShellWindow::MonthReport: return "TfrmMonthReport";
    case ShellWindow::EventOrder: return "TfrmEventOrder";
    case ShellWindow::AlarmRecord: return "TfrmAlarmRecord";
    case ShellWindow::TmprHistory: return "TfrmTmprHistory";
    case ShellWindow::IntercellHistory: return "TfrmIntercellHistory";
    case ShellWindow::RSTMonitor: return "TfrmRSTMonitor";
    case ShellWindow::CapMonitor: return "TfrmCapMonitor";
    case ShellWindow::SelectedPath: return "TfrmSelectedPath";
    case ShellWindow::AlarmJournal: return "TfrmAlarmJournal";
    case ShellWindow::CollectStatus: return "TfrmCollectStatus";
    case ShellWindow::BatteryHealth: return "TfrmBatteryHealth";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; callers
    // thus get a printable string and never null.
    return "?";
}

}  // namespace bm
