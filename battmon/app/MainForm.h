#pragma once
// The main window: toolbar, menus, the supervision view, the hidden-tab pages and the status
// bar. Rules live in the supervisor, the sweep engine and the alarm view model; this window shows
// their state and forwards its events.
#include <QMainWindow>
#include <filesystem>
#include <memory>

#include "supervision/AlarmView.h"
#include "alerts/AlertManagers.h"
#include "app/ShellWindows.h"
#include "collect/CollectStoreWriter.h"
#include "supervision/Supervisor.h"
#include "journal/AlarmAcks.h"
#include "registry/RunState.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace bm {

class DeskFeed;
class ShellWindows;

class TfrmMainForm : public QMainWindow {
    Q_OBJECT
public:
    // `windows` opens the other windows (not owned); `runner` is the supervisor's sweep (the
    // program's own link when null).
    explicit TfrmMainForm(ShellWindows& windows, std::unique_ptr<SweepRunner> runner = {}, QWidget* parent = nullptr);
    ~TfrmMainForm() override;

    // Journals the sweep's changes into `file`; from then on the tone sounds for raised alarms
    // nobody acknowledged, and the journal window can be opened.
    void useJournal(const std::filesystem::path& file);
    bool journalInUse() const { return journalInUse_; }
    const journal::AlarmAcks& acks() const { return acks_; }
    const std::filesystem::path& journalFile() const { return journalFile_; }
    // Where collections keep what they read (History.db on the journal's store worker, their
    // alarms through the journal writer); null before useJournal.
    collect::CollectStore* collectStore() { return collectStore_.get(); }
    // The logged-in user acknowledges journal rows, or every waiting row of a group (off the UI thread).
    void acknowledgeAlarms(const std::vector<std::int64_t>& ids, const std::string& note);
    void acknowledgeGroup(int tsId, int groupId, const std::string& note);

    // Desk mode: the sweeps take the states `feed` holds (not owned) instead of asking the
    // stations (Supervisor::useDesk). Device windows still talk to the stations themselves. Call
    // before FormShow.
    void useDesk(DeskFeed* feed);
    bool desk() const { return supervisor_->desk(); }

    // Start-up after the splash: login (false: the program ends), maximise, alert workers.
    bool formCreateAfterSplash();
    // Loads the groups and starts the first sweep.
    void FormShow();

    // Toolbar and menu commands.
    void tbParameterClick();
    void tbBatteryStateClick();
    void miBatteryStateClick();
    void tbRealTimeClick();
    void tbBatteryTestClick();
    void tbHistoryClick();
    void tbBackupClick();
    void tbExitClick();
    void miAboutClick();
    void btnAlarmJournalClick();
    void miCollectStatusClick();
    void tbBatteryHealthClick();
    void returnClick();

    // Page buttons.
    void btnUserInfoClick();
    void btnTSBatGroupViewSetClick();
    void btnParameterSetClick();
    void btnRstMonitorClick();
    void btnCapMonitorClick();
    void btnDeviceDataBackupClick();
    void btnDeviceDataResumeClick();
    void btnParameterDataBackupClick();
    void btnParameterDataResumeClick();
    void openHistoryWindow(int button);

    // Supervision view.
    void btnRefreshClick();
    void warningBtnClick();
    void sgDetailAlarmInfoDblClick(int row);

    // Timers.
    void tmrAlarmFlashTimer();
    void tmrVoiceWarningTimer();
    void tmrCurrentTimeTimer();
    void tmrNowDateTimeTimer();

    // The main window's own link: stops the refresh timer's sweep and closes the serial port
    // and UDP endpoint, so a device window can have the station.
    void releaseLink();
    // True while a window talks to a station (StationTalk): the sweep keeps off the link and
    // the status bar says "监控已暂停" and why. Pages and idle windows pause nothing.
    bool supervisionPaused() const { return supervisor_->paused(); }

    Supervisor& supervisor() { return *supervisor_; }
    SweepRunner& sweep() { return supervisor_->runner(); }
    const SweepRunner& sweep() const { return supervisor_->runner(); }
    const AlarmView& alarmView() const { return view_; }
    const AlertManagers* alerts() const { return alerts_.get(); }
    // Tones started by tmrVoiceWarning so far (one call per tick with at least one alarm).
    int toneTicks() const { return toneTicks_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Controls and timers; each has its object name, by which tests find it. The group picker
    // acts on the page buttons through its hooks (InstallPickerHooks).
    QCheckBox* chkCommLog;
    QCheckBox* chkGSM;
    QTabWidget* pgcBatteryState;
    QTabWidget* MainPageControl;
    QWidget* RealTimeTabSheet;
    QWidget* HistoryTabSheet;
    QWidget* ParameterTabSheet;
    QWidget* BatteryMonitorTabSheet;
    QWidget* DataBackupResumeTabSheet;
    QLabel* lblTS_BatGroupName;
    QLabel* lblTestGroupName;  // the group the two test buttons act on
    QPushButton* btnSingleVolHis;
    QPushButton* btnSingleRstHis;
    QPushButton* btnGroupVolCurrentHis;
    QPushButton* btnCapRecord;
    QPushButton* btnMonthReport;
    QPushButton* btnEventOrderRecord;
    QPushButton* btnAlarmRecord;
    QPushButton* btnSingleTmprHis;
    QPushButton* btnIntercellHis;
    QPushButton* btnUserInfo;
    QPushButton* btnTSBatGroupViewSet;
    QPushButton* btnParameterSet;
    QPushButton* btnRstMonitor;
    QPushButton* btnCapMonitor;
    QPushButton* btnDeviceDataBackup;
    QPushButton* btnDeviceDataResume;
    QPushButton* btnParameterDataBackup;
    QPushButton* btnParameterDataResume;
    QLabel* pnlTotalTitel;
    QPushButton* warningBtn;
    QPushButton* btnAlarmJournal;
    QPushButton* btnRefresh;
    QTableWidget* sgDetailAlarmInfo;
    QLabel* pnltotalAlarmState;
    QTableWidget* sgAlarmInfo;
    QTableWidget* sgLinkedState;
    QLineEdit* edtRunTime;
    QLineEdit* edtTSAmount;
    QLabel* sbPanels[5];

    QTimer* tmrAlarmFlash;
    QTimer* tmrVoiceWarning;
    QTimer* tmrCurrentTime;
    QTimer* tmrNowDateTime;

    QAction* tbParameter;
    QAction* tbBatteryState;
    QAction* tbRealTime;
    QAction* tbBatteryTest;
    QAction* tbHistory;
    QAction* tbBatteryHealth;
    QAction* tbBackup;
    QAction* tbExit;
    QAction* miParameter;
    QAction* miBatteryState;
    QAction* miRealTime;
    QAction* miBatteryTest;
    QAction* miHistory;
    QAction* miBackup;
    QAction* miAbout;
    QAction* miAlarmJournal;
    QAction* miCollectStatus;
    QAction* miBatteryHealth;

    void buildMenusAndToolbar();
    void buildSupervisionView();
    void buildPages();
    void buildStatusBar();
    void buildTimers();
    QWidget* makePage(const QString& title, QWidget* extra, const QList<QPushButton*>& buttons);

    // Runs `action` as a navigation command: nothing while a sweep is busy.
    template <class F>
    void navigate(F action);
    void observeSupervisor();
    void showPage(QWidget* page);
    void showSupervision();
    void openPicker(PickerMode mode);
    // The test page names the current group: any picker may have made another group current.
    void showTestGroup();
    void confirmTest(ShellWindow w, const char* question);

    void onLoaded(bool sweepable);
    void setUpDetailGrid();
    void onEntryCollected(int index);
    void onSweepEnded(bool success, int unlinkedCount);
    void onSweepCut(int unlinkedCount);
    void showAlarmView();
    void showTotalState();
    void onJournaled(const std::vector<journal::JournalRow>& rows);
    void installPickerHooks();
    void setHourglass(bool on);
    std::vector<AlarmViewRow> viewRows() const;
    static QString pausedTimeText(const TGroupEntry& e);
    QString unlinkedTimeText(const TGroupEntry& e) const;

    ShellWindows* windows_;
    std::unique_ptr<Supervisor> supervisor_;  // a child of this window, so its timers are found by name
    // After the supervisor: it goes before the journal writer it uses.
    std::unique_ptr<collect::CollectStoreWriter> collectStore_;
    std::unique_ptr<AlertManagers> alerts_;  // created after the login
    AlarmView view_;
    bool painterInstalled_ = false;
    bool hourglass_ = false;
    int toneTicks_ = 0;
    bool journalInUse_ = false;
    std::filesystem::path journalFile_;
    journal::AlarmAcks acks_;
    friend class AlarmGridPainter;
};

}  // namespace bm
