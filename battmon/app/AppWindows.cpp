// The windows of this build behind ShellWindows. A window whose part of the system is not in
// this build yet is reported on stderr and nothing opens.
#include <QProcess>
#include <iostream>

#include "app/MainForm.h"
#include "app/ShellWindows.h"
#include "app/UAbout.h"
#include "app/UExit.h"
#include "batterytest/UCapMonitor.h"
#include "batterytest/UMonitor.h"
#include "backup/USelectedPath.h"
#include "collect/CollectStatusWindow.h"
#include "health/HealthWindow.h"
#include "platform/Dialogs.h"
#include "platform/ProgramRoot.h"
#include "history/HistoryWindows.h"
#include "journal/JournalWriter.h"
#include "journal/UAlarmJournal.h"
#include "history/UBatCapRecord.h"
#include "history/UAlarmRecord.h"
#include "history/UEventOrderRecord.h"
#include "history/UMonthAnalyseReport.h"
#include "realtime/UInfoMonitor.h"
#include "registry/LoginForm.h"
#include "registry/RegistryUi.h"
#include "registry/RunState.h"
#include "registry/USelectedBatteryGroup.h"
#include "registry/UTSBatteryGroup.h"
#include "registry/UUserInfo.h"

namespace bm {

namespace {

// Gives makeHistoryWindow its log kind. ShellWindow::History has no case of its own and falls
// through to Vol, as would any other value, so a new history window needs a case here or it opens
// with the Vol kind.
LogKind historyKindOf(ShellWindow w)
{
    switch (w) {
    case ShellWindow::SingleRSTHistory: return LogKind::Rst;
    case ShellWindow::GroupVolCurrentHistory: return LogKind::GroupVI;
    case ShellWindow::TmprHistory: return LogKind::Tmpr;
    case ShellWindow::IntercellHistory: return LogKind::Inter;
    default: return LogKind::Vol;
    }
}

// Holds no state of its own. Apart from the history windows, which a factory makes, each dialog is
// a local variable of open() with the main form as parent, so it is gone before open() returns and
// no pointer to it may be kept.
class AppWindows final : public ShellWindows {
public:
    // Must agree with the cases of open(): a window listed here without a case there yields false
    // with no message, and one that has a case but is missing here is turned away on stderr before
    // its case is reached.
    bool built(ShellWindow w) const override
    {
        switch (w) {
        case ShellWindow::Login:
        case ShellWindow::About:
        case ShellWindow::Exit:
        case ShellWindow::GroupPicker:
        case ShellWindow::UserInfo:
        case ShellWindow::TSBatteryGroup:
        case ShellWindow::InfoMonitor:
        case ShellWindow::RSTMonitor:
        case ShellWindow::CapMonitor:
        case ShellWindow::SelectedPath:
        case ShellWindow::AlarmJournal:
        case ShellWindow::History:
        case ShellWindow::SingleRSTHistory:
        case ShellWindow::GroupVolCurrentHistory:
        case ShellWindow::TmprHistory:
        case ShellWindow::IntercellHistory:
        case ShellWindow::BatCapRecord:
        case ShellWindow::BatCapRecordVtl:
        case ShellWindow::MonthReport:
        case ShellWindow::EventOrder:
        case ShellWindow::AlarmRecord:
        case ShellWindow::CollectStatus:
        case ShellWindow::BatteryHealth:
            return true;
        default:
            return false;
        }
    }

    // Blocks until the window is closed and returns true only when it was accepted. False covers a
    // cancelled dialog as well as one that never opened, so a caller cannot tell the two apart.
    bool open(ShellWindow w, TfrmMainForm& main) override
    {
        if (!built(w)) {
            std::cerr << "battmon: " << shellWindowName(w) << " is not part of this build\n";
            return false;
        }
        switch (w) {
        case ShellWindow::Login: {
            TfrmLogin dlg(&main);
            // Accepted alone is not enough: the dialog must also report a login before the caller
            // gets true.
            return execModal(dlg) == QDialog::Accepted && dlg.LoggedIn();
        }
        case ShellWindow::About: {
            TfrmAbout dlg(&main);
            return dlg.exec() == QDialog::Accepted;
        }
        case ShellWindow::Exit: {
            TfrmExit dlg(&main);
            return dlg.exec() == QDialog::Accepted;
        }
        case ShellWindow::GroupPicker: {
            TfrmSelectBatteryGroup dlg(&main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::UserInfo: {
            TfrmUserInfo dlg(&main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::TSBatteryGroup: {
            TfrmTSBatteryGroup dlg(&main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::InfoMonitor: {
            // CurGroup is read at the moment of opening, here and in the other group windows
            // below, so the choice made before the call decides which group the window is built
            // for.
            TfrmInfoMonitor dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::RSTMonitor: {
            TfrmRSTMonitor dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::CapMonitor: {
            TfrmCapMonitor dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::SelectedPath: {
            TfrmSelectedPath dlg(&main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::History:
        case ShellWindow::SingleRSTHistory:
        case ShellWindow::GroupVolCurrentHistory:
        case ShellWindow::TmprHistory:
        case ShellWindow::IntercellHistory: {
            // The five windows differ here only in their kind: TmprHistory gives LogKind::Tmpr,
            // for example, while plain History gives LogKind::Vol.
            const auto dlg = makeHistoryWindow(historyKindOf(w), CurGroup, {}, &main);
            return execModal(*dlg) == QDialog::Accepted;
        }
        case ShellWindow::AlarmJournal: {
            // Without a journal in use no window opens and the result is false; the journal file
            // and the writer are asked for only past this check.
            if (!main.journalInUse()) return false;
            journal::TfrmAlarmJournal dlg(
                main.journalFile(),
                [&main](const std::vector<std::int64_t>& ids, std::optional<std::pair<int, int>> group,
                        const std::string& note) {
                    // A given group wins and the ids are then not looked at; without one, exactly
                    // the listed ids are acknowledged. The note goes along either way.
                    if (group)
                        main.acknowledgeGroup(group->first, group->second, note);
                    else
                        main.acknowledgeAlarms(ids, note);
                },
                &main);
            // New rows and acknowledgements show at once.
            auto* writer = main.sweep().journal();
            // The dialog is the context object of both connections, so Qt drops them when it is
            // destroyed. That matters because the lambdas hold a reference to a local variable and
            // must not run after this case ends.
            QObject::connect(writer, &journal::JournalWriter::journaled, &dlg, [&dlg] { dlg.btnQueryClick(); });
            QObject::connect(writer, &journal::JournalWriter::acknowledged, &dlg, [&dlg] { dlg.btnQueryClick(); });
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::BatCapRecord: {
            TfrmBatCapRecord dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::BatCapRecordVtl: {
            TfrmBatCapRecordVtl dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::MonthReport: {
            TfrmMonthReport dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::EventOrder: {
            TfrmEventOrder dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::AlarmRecord: {
            TfrmAlarmRecord dlg(CurGroup, {}, &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::CollectStatus: {
            collect::TfrmCollectStatus dlg(collect::TfrmCollectStatus::defaultSources(!main.desk()), &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        case ShellWindow::BatteryHealth: {
            health::TfrmBatteryHealth dlg(health::TfrmBatteryHealth::defaultSources(), &main);
            return execModal(dlg) == QDialog::Accepted;
        }
        // Reached only if built() accepts a window that has no case above.
        default:
            return false;
        }
    }

    // Starts the separate program from this program's own folder, which also becomes its working
    // directory, and does not wait for it: true means it was started, not that it went on to work.
    bool startUnittool(TfrmMainForm&) override
    {
        const auto dir = programDir();
        const QString program = QString::fromStdString((dir / "unittool").string());
        if (QProcess::startDetached(program, {}, QString::fromStdString(dir.string()))) return true;
        showError("battmon", "无法启动 " + program.toStdString());
        return false;
    }
};

}  // namespace

ShellWindows& defaultShellWindows()
{
    // Built at the first call and kept until the program exits, so the reference stays valid for
    // the callers, who do not own the object.
    static AppWindows windows;
    return windows;
}

}  // namespace bm
