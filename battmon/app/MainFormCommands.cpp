// The main window's commands, what it shows of the supervisor, and its timers.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "protocol/AlarmKinds.h"
#include "supervision/DeskFeed.h"
#include "app/MainForm.h"
#include "supervision/Supervisor.h"
#include "supervision/SystemInfo.h"
#include "collect/CollectSettings.h"
#include "journal/JournalWriter.h"
#include "platform/DayLog.h"
#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "platform/Tone.h"
#include "protocol/uConst.h"
#include "registry/GroupPicker.h"
#include "registry/RunState.h"

namespace bm {

// A click that arrives while the supervisor is busy is dropped, not queued, so the user has to
// click again. The body sits in this source file, so only code here can instantiate the template.
template <class F>
void TfrmMainForm::navigate(F action)
{
    if (supervisor_->busy()) return;
    action();
}

void TfrmMainForm::releaseLink() { supervisor_->releaseLink(); }

// Every connection names an object of this window as its receiver or context, so Qt cuts them when
// that object goes and no lambda runs on a dead `this`.
void TfrmMainForm::observeSupervisor()
{
    auto* s = supervisor_.get();
    connect(s, &Supervisor::busyChanged, this, &TfrmMainForm::setHourglass);
    connect(s, &Supervisor::refreshOffered, btnRefresh, &QPushButton::setEnabled);
    connect(s, &Supervisor::loadStarted, this, [this] {
        view_.resetLists();
        showAlarmView();
    });
    connect(s, &Supervisor::loaded, this, &TfrmMainForm::onLoaded);
    // The reason code is ignored: the text alone goes to the user, and the window is shown once
    // the message call returns.
    connect(s, &Supervisor::refused, this, [this](Refusal, const QString& text) {
        showInfo("提示", text.toStdString());
        show();
    });
    // Only the view model is emptied here, with no redraw. The two lists on screen keep the last
    // sweep's rows until showAlarmView copies the model again, whereas loadStarted clears both at
    // once.
    connect(s, &Supervisor::sweepStarted, this, [this] { view_.resetLists(); });
    connect(s, &Supervisor::entryCollected, this, &TfrmMainForm::onEntryCollected);
    connect(s, &Supervisor::sweepEnded, this, &TfrmMainForm::onSweepEnded);
    connect(s, &Supervisor::sweepCut, this, &TfrmMainForm::onSweepCut);
    // Status panel 3 has several writers: this signal, the pause text below and, on a desk, the
    // feed's status. Whichever spoke last is what the user reads.
    connect(s, &Supervisor::linkStatus, sbPanels[3], &QLabel::setText);
    connect(s, &Supervisor::pausedFor, this,
            [this](const QString& why) { sbPanels[3]->setText(QStringLiteral("监控已暂停: ") + why); });
}

// The supervision tabs and the page tabs are separate widgets that take turns. One is hidden
// before the other is shown, here and in showSupervision, so the two are not left on screen
// together.
void TfrmMainForm::showPage(QWidget* page)
{
    pgcBatteryState->hide();
    MainPageControl->setCurrentWidget(page);
    MainPageControl->show();
}

void TfrmMainForm::showSupervision()
{
    MainPageControl->hide();
    pgcBatteryState->show();
}

// SelectMode is shared state, so it has to be set before the picker opens. The test label is
// refreshed after open returns, because the picker may have changed CurGroup by then.
void TfrmMainForm::openPicker(PickerMode mode)
{
    SelectMode = mode;
    windows_->open(ShellWindow::GroupPicker, *this);
    showTestGroup();
}

// The label is blank only when both names are empty; a group with just one of them still gets its
// historyLabel text.
void TfrmMainForm::showTestGroup()
{
    lblTestGroupName->setText(CurGroup.TS_Name.empty() && CurGroup.BatGroupName.empty()
                                  ? QString()
                                  : QString::fromStdString(historyLabel(CurGroup)));
}

// The steps depend on each other: a failed login returns before the window is maximised or a
// worker exists, and the text sink is chosen from what the alert managers report, so they must
// exist first. A second call keeps the managers already made.
bool TfrmMainForm::formCreateAfterSplash()
{
    if (!windows_->open(ShellWindow::Login, *this)) return false;
    showMaximized();
    // The five locks exist for the whole process (they are statics), before any worker starts.
    if (!alerts_) alerts_ = std::make_unique<AlertManagers>();
    // A queue no worker empties would only fill and say so at every alarm change.
    sweep().setTextSink(alarmTextSinkFor(alerts_->hasSms(), alerts_->hasMail()));
    return true;
}

void TfrmMainForm::FormShow() { supervisor_->start(); }

// The Exit window decides. If it returns false the close is cancelled and the link stays as it
// was; the link is released only once closing is certain. tbExitClick takes the same path, since
// it just calls close().
void TfrmMainForm::closeEvent(QCloseEvent* e)
{
    if (!windows_->open(ShellWindow::Exit, *this)) {
        e->ignore();
        return;
    }
    releaseLink();
    e->accept();
}

// Rights are read from CurUser each time the page is opened, so the two administrator buttons
// follow a change of user at the next visit rather than at once.
void TfrmMainForm::tbParameterClick()
{
    navigate([this] {
        showPage(ParameterTabSheet);
        const bool admin = isAdministrator(CurUser);
        btnTSBatGroupViewSet->setEnabled(admin);
        btnParameterSet->setEnabled(admin);
    });
}

// The busy test comes before both steps, so a click in mid-sweep does not even switch the view.
// miBatteryStateClick is the plain switch: it works during a sweep and starts none.
void TfrmMainForm::tbBatteryStateClick()
{
    if (supervisor_->busy()) return;
    showSupervision();
    supervisor_->refresh();
}

void TfrmMainForm::miBatteryStateClick() { showSupervision(); }

void TfrmMainForm::tbRealTimeClick()
{
    navigate([this] { openPicker(PickerMode::RealTimeView); });
}

// The page is put up first because openPicker ends by writing the chosen group's name into the
// label beside the test buttons.
void TfrmMainForm::tbBatteryTestClick()
{
    navigate([this] {
        showPage(BatteryMonitorTabSheet);
        openPicker(PickerMode::BatteryMonitor);
    });
}

void TfrmMainForm::tbHistoryClick()
{
    navigate([this] {
        showPage(HistoryTabSheet);
        openPicker(PickerMode::HistoryDataView);
    });
}

void TfrmMainForm::tbBackupClick()
{
    navigate([this] { showPage(DataBackupResumeTabSheet); });
}

void TfrmMainForm::tbExitClick() { close(); }

void TfrmMainForm::miAboutClick() { windows_->open(ShellWindow::About, *this); }

// The journal window reads the file and writes acknowledgements; it holds no station, so
// supervision goes on while it is open.
void TfrmMainForm::btnAlarmJournalClick() { windows_->open(ShellWindow::AlarmJournal, *this); }

// Like the journal it only reads History.db: open also mid-sweep, on a desk too.
void TfrmMainForm::miCollectStatusClick() { windows_->open(ShellWindow::CollectStatus, *this); }

// Reads History.db only: opened at once, mid-sweep too, and supervision goes on under it.
void TfrmMainForm::tbBatteryHealthClick() { windows_->open(ShellWindow::BatteryHealth, *this); }

// --- alarm journal ------------------------------------------------------------------------------

void TfrmMainForm::useJournal(const std::filesystem::path& file)
{
    journalFile_ = file;
    // The journal must be enabled before the next line asks the runner for its writer, since the
    // connections and the collection store below all use that object.
    sweep().enableJournal(file);
    auto* writer = sweep().journal();
    connect(writer, &journal::JournalWriter::journaled, this, &TfrmMainForm::onJournaled);
    connect(writer, &journal::JournalWriter::acknowledged, this,
            [this](const std::vector<std::int64_t>& ids) { acks_.acknowledged(ids); });
    journalInUse_ = true;
    collectStore_ = std::make_unique<collect::CollectStoreWriter>(file, *writer);
    collectStore_->setFailuresToSay(collect::CollectSettings::load().failures);
    // Once at start, what still waits from earlier runs: a read of an indexed handful of rows,
    // which WAL lets through whatever another program writes.
    journal::AlarmJournal reader;
    auto st = reader.open(file, std::chrono::milliseconds(250));
    journal::JournalFilter waiting;
    waiting.waitingOnly = true;
    // If the file did not open, each of the four reads is replaced by a failure carrying the open
    // error, so the logging and the Reset below need no separate branch.
    auto rows = st ? reader.query(waiting) : store::StoreResult<std::vector<journal::JournalRow>>::failure(st.error);
    auto raised = st ? reader.raisedBits() : store::StoreResult<journal::RaisedBits>::failure(st.error);
    auto collections =
        st ? reader.raisedCollections() : store::StoreResult<journal::RaisedCollections>::failure(st.error);
    auto health = st ? reader.raisedHealth() : store::StoreResult<journal::RaisedHealth>::failure(st.error);
    // One line is logged at most. After a failed open all four results hold the same text, and the
    // break keeps it from being written four times.
    for (const std::string* e : {&rows.error, &raised.error, &collections.error, &health.error})
        if (!e->empty()) {
            WriteGlobalLog("AlarmJournal: waiting alarms unreadable: " + *e);
            break;
        }
    // Reached after failed reads too: an unreadable journal costs a log line but does not stop
    // start-up.
    acks_.Reset(rows.value, raised.value, collections.value, health.value);
}

void TfrmMainForm::onJournaled(const std::vector<journal::JournalRow>& rows)
{
    // The order of the operands matters. acks_ has to take in every batch, even while the sound is
    // already on; with soundOn() tested first, the short circuit would skip those rows and the
    // tone count would go wrong later.
    if (!acks_.journaled(rows) || view_.soundOn()) return;
    view_.newAlarmRaised();
    warningBtn->setText(QString::fromUtf8(view_.soundCaption()));
    tmrVoiceWarning->start();
}

// Nothing in acks_ changes here. The request goes to the writer under the current user's name, and
// acks_ learns of it through the acknowledged signal connected in useJournal. Without a journal or
// with no ids the call does nothing.
void TfrmMainForm::acknowledgeAlarms(const std::vector<std::int64_t>& ids, const std::string& note)
{
    if (journalInUse_ && !ids.empty()) sweep().journal()->acknowledge(ids, CurUser.UserName, note);
}

void TfrmMainForm::acknowledgeGroup(int tsId, int groupId, const std::string& note)
{
    if (journalInUse_) sweep().journal()->acknowledgeGroup(tsId, groupId, CurUser.UserName, note);
}

// --- desk ---------------------------------------------------------------------------------------

void TfrmMainForm::useDesk(DeskFeed* feed)
{
    supervisor_->useDesk(feed);
    connect(feed, &DeskFeed::status, this, [this](const QString& t) { sbPanels[3]->setText(t); });
}

void TfrmMainForm::returnClick() { showSupervision(); }

void TfrmMainForm::btnUserInfoClick() { windows_->open(ShellWindow::UserInfo, *this); }
void TfrmMainForm::btnTSBatGroupViewSetClick() { windows_->open(ShellWindow::TSBatteryGroup, *this); }
void TfrmMainForm::btnParameterSetClick()
{
    // unittool binds the stations' port 4002 and refuses it while we hold it: our endpoint makes
    // way, and the next sweep takes it again.
    if (!supervisor_->busy()) supervisor_->makeWayForAnotherProgram();
    windows_->startUnittool(*this);
}

// The question brings its own leading space. For station A and group B the resistance test asks:
// 您确定要对 站点:A "B" 进行内阻测试吗? Any answer but Yes leaves the test window closed.
void TfrmMainForm::confirmTest(ShellWindow w, const char* question)
{
    const std::string text = std::string("您确定要对 站点:") + CurGroup.TS_Name + " \"" + CurGroup.BatGroupName + "\"" + question;
    if (dialogs().message("提示", text, DlgIcon::Information, DlgButtons::YesNo) == DlgResult::Yes)
        windows_->open(w, *this);
}

void TfrmMainForm::btnRstMonitorClick() { confirmTest(ShellWindow::RSTMonitor, " 进行内阻测试吗?"); }
void TfrmMainForm::btnCapMonitorClick() { confirmTest(ShellWindow::CapMonitor, " 进行容量测试吗?"); }

// Both globals are set before the window opens, as they are its only word on what was asked.
// Device data goes through the group picker, parameter data through the path window, which needs
// no SelectMode.
void TfrmMainForm::btnDeviceDataBackupClick()
{
    SelectMode = PickerMode::DeviceDataBackupResume;
    BackupOp = BackupOperation::DeviceDataBackup;
    windows_->open(ShellWindow::GroupPicker, *this);
}

void TfrmMainForm::btnDeviceDataResumeClick()
{
    SelectMode = PickerMode::DeviceDataBackupResume;
    BackupOp = BackupOperation::DeviceDataResume;
    windows_->open(ShellWindow::GroupPicker, *this);
}

void TfrmMainForm::btnParameterDataBackupClick()
{
    BackupOp = BackupOperation::ParameterDataBackup;
    windows_->open(ShellWindow::SelectedPath, *this);
}

void TfrmMainForm::btnParameterDataResumeClick()
{
    BackupOp = BackupOperation::ParameterDataResume;
    windows_->open(ShellWindow::SelectedPath, *this);
}

// `button` is an index into the table, so the table's order must match the numbers the callers
// pass. With nine entries 0 to 8 are accepted and 9 is ignored. Button 3 means BatCapRecord, or
// BatCapRecordVtl when the current group's equipment type is capColumnWise.
void TfrmMainForm::openHistoryWindow(int button)
{
    static constexpr ShellWindow kWindows[] = {
        ShellWindow::History,     ShellWindow::SingleRSTHistory, ShellWindow::GroupVolCurrentHistory,
        ShellWindow::BatCapRecord, ShellWindow::MonthReport,     ShellWindow::EventOrder,
        ShellWindow::AlarmRecord, ShellWindow::TmprHistory,      ShellWindow::IntercellHistory,
    };
    if (button < 0 || button >= static_cast<int>(std::size(kWindows))) return;
    ShellWindow w = kWindows[button];
    if (w == ShellWindow::BatCapRecord && traitsOf(CurGroup.EquiType).capColumnWise)
        w = ShellWindow::BatCapRecordVtl;
    windows_->open(w, *this);
}

// --- supervision view -------------------------------------------------------------------------

void TfrmMainForm::btnRefreshClick() { supervisor_->refresh(); }

// toggleSound flips the state and returns the new caption, so soundOn() below already gives the
// new state and the timer follows it.
void TfrmMainForm::warningBtnClick()
{
    warningBtn->setText(QString::fromUtf8(view_.toggleSound()));
    if (view_.soundOn())
        tmrVoiceWarning->start();
    else
        tmrVoiceWarning->stop();
}

// `row` counts from 1 here, while the table items set in onLoaded count from 0: entry 0 arrives as
// row 1. With 12 entries, 0 and 13 are both refused. CurGroup and its profile are set before the
// window opens on them.
void TfrmMainForm::sgDetailAlarmInfoDblClick(int row)
{
    if (supervisor_->busy()) return;
    const auto& entries = sweep().entries();
    if (row < 1 || row > static_cast<int>(entries.size())) return;
    CurGroup = entries[static_cast<std::size_t>(row - 1)].Rec;
    ApplyProfile(CurGroup.EquiType);
    windows_->open(ShellWindow::InfoMonitor, *this);
}

// Qt stacks override cursors, so each set needs exactly one restore. Without this test, two "on"
// signals and one "off" would leave the wait cursor standing.
void TfrmMainForm::setHourglass(bool on)
{
    if (on == hourglass_) return;
    hourglass_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmMainForm::onLoaded(bool sweepable)
{
    const auto& runner = sweep();
    if (sweepable) edtTSAmount->setText(QString::number(runner.stationCount()));
    sbPanels[1]->setText(QStringLiteral("用户:") + QString::fromStdString(CurUser.UserName));
    pnlTotalTitel->setText(QString::fromStdString(runner.title()));
    setUpDetailGrid();
    if (!sweepable) return;  // the grid keeps what it showed
    const auto& entries = runner.entries();
    // Table row and entry index are the same number from here on; onEntryCollected and
    // onSweepEnded rely on that when they write the time column.
    sgDetailAlarmInfo->setRowCount(static_cast<int>(entries.size()));
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const auto& rec = entries[static_cast<std::size_t>(r)].Rec;
        sgDetailAlarmInfo->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(rec.TS_Name)));
        sgDetailAlarmInfo->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(rec.BatGroupName)));
    }
}

// Unwanted columns are hidden, not left out, so fixed indexes such as kCollectTimeColumn stay
// right whichever columns are visible.
void TfrmMainForm::setUpDetailGrid()
{
    const auto& cols = detailColumns();
    sgDetailAlarmInfo->setColumnCount(kDetailColumnCount);
    QStringList titles;
    for (int c = 0; c < kDetailColumnCount; ++c) {
        titles << QString::fromUtf8(cols[static_cast<std::size_t>(c)].title);
        sgDetailAlarmInfo->setColumnWidth(c, cols[static_cast<std::size_t>(c)].width);
        sgDetailAlarmInfo->setColumnHidden(c, !cols[static_cast<std::size_t>(c)].visible);
    }
    sgDetailAlarmInfo->setHorizontalHeaderLabels(titles);
}

void TfrmMainForm::onEntryCollected(int index)
{
    const auto& e = sweep().entries()[static_cast<std::size_t>(index)];
    sgDetailAlarmInfo->setItem(index, kCollectTimeColumn, new QTableWidgetItem(QString::fromStdString(e.CollectTime)));
}

std::vector<AlarmViewRow> TfrmMainForm::viewRows() const
{
    std::vector<AlarmViewRow> rows;
    for (const auto& e : sweep().entries()) rows.push_back({e.Rec.TS_Name, e.Rec.BatGroupName, e.AlarmWord, e.Linked, e.Paused});
    return rows;
}

void TfrmMainForm::onSweepEnded(bool success, int unlinkedCount)
{
    // Besides going before the repaint, this flag tells onSweepCut that at least one sweep has
    // ended and there are results to show.
    painterInstalled_ = true;
    sgDetailAlarmInfo->viewport()->update();
    view_.showSweepEnd(viewRows(), success, unlinkedCount);
    showAlarmView();
    const auto& entries = sweep().entries();
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const auto& e = entries[static_cast<std::size_t>(r)];
        // Paused is tested before Linked, so a group that was not asked is never marked as
        // unlinked. Linked rows keep the time onEntryCollected wrote during the sweep.
        if (e.Paused) {
            // A device window holds its link: what it showed stays, marked as not asked.
            sgDetailAlarmInfo->setItem(r, kCollectTimeColumn, new QTableWidgetItem(pausedTimeText(e)));
            continue;
        }
        if (e.Linked) continue;
        // An old collect time beside a silent group reads as a group that is fine.
        sgDetailAlarmInfo->setItem(r, kCollectTimeColumn, new QTableWidgetItem(unlinkedTimeText(e)));
    }
}

void TfrmMainForm::onSweepCut(int unlinkedCount)
{
    // The lists, emptied when the sweep began, show again what every group said last, as after a
    // sweep that failed; before the first sweep's end nothing is known to show.
    if (!painterInstalled_) return;
    view_.showSweepEnd(viewRows(), false, unlinkedCount);
    showAlarmView();
}

QString TfrmMainForm::unlinkedTimeText(const TGroupEntry& e) const
{
    // A current state that says "not linked" is the poller's word on the station; no current
    // state at all means the poller is offline or fell silent, or never published the group.
    const auto* desk = supervisor_->deskFeed();
    if (!desk || desk->stateOf(e.Rec.TS_ID, e.Rec.BatGroupID)) return QStringLiteral("未连接");
    // Only a desk gets this far, for a group with no current state: one never collected reads
    // 尚无状态, one with an earlier collect time reads 离线.
    return e.CollectTime.empty() ? QStringLiteral("尚无状态") : QStringLiteral("离线");
}

// A group last read at 08:15:00 shows "暂停 08:15:00", so the old time stays readable but cannot
// pass for a fresh one.
QString TfrmMainForm::pausedTimeText(const TGroupEntry& e)
{
    return e.CollectTime.empty() ? QStringLiteral("监控暂停")
                                 : QStringLiteral("暂停 %1").arg(QString::fromStdString(e.CollectTime));
}

void TfrmMainForm::showAlarmView()
{
    // Row 0 of a TextGrid holds the titles, so grid row 1 becomes table row 0 and a grid of 4 rows
    // fills 3; max() covers a grid with no rows. Column 0 gives only its title. Note that cell()
    // takes column then row, setItem row then column.
    auto copy = [](const TextGrid& g, QTableWidget* w) {
        w->setRowCount(std::max(0, g.rowCount() - 1));
        QStringList titles;
        for (int c = 0; c < g.columns(); ++c) titles << QString::fromStdString(g.cell(c, 0));
        w->setHorizontalHeaderLabels(titles);
        for (int r = 1; r < g.rowCount(); ++r)
            for (int c = 1; c < g.columns(); ++c)
                w->setItem(r - 1, c, new QTableWidgetItem(QString::fromStdString(g.cell(c, r))));
    };
    copy(view_.alarmList(), sgAlarmInfo);
    copy(view_.linkList(), sgLinkedState);
    // Shown from its end, so a list longer than its box cannot pass for one of four groups.
    sgLinkedState->scrollToBottom();
    showTotalState();
}

void TfrmMainForm::showTotalState()
{
    const auto& total = view_.totalState();
    pnltotalAlarmState->setText(QString::fromStdString(total.text));
    // Only two roles of a copy of the palette are changed. When the panel is not yellow, its
    // background goes back to the window's own button colour, which ends a flash.
    QPalette pal = pnltotalAlarmState->palette();
    pal.setColor(QPalette::WindowText, total.colour == StateColour::Red ? QColor(Qt::red) : QColor(0, 128, 0));
    pal.setColor(QPalette::Window, view_.panelColour() == PanelColour::Yellow ? QColor(Qt::yellow)
                                                                               : palette().color(QPalette::Button));
    pnltotalAlarmState->setPalette(pal);
}

// --- timers -----------------------------------------------------------------------------------

void TfrmMainForm::tmrAlarmFlashTimer()
{
    bool any = false;
    for (const auto& e : sweep().entries()) any = any || e.AlarmWord != 0;
    view_.flashTick(any);
    showTotalState();
}

void TfrmMainForm::tmrVoiceWarningTimer()
{
    // With a journal, the count comes from the alarms still waiting for acknowledgement, so
    // acknowledging can silence the tone. Without one it comes from the current alarm words, and
    // only a cleared alarm or the sound button does.
    int n = 0;
    if (journalInUse_) {
        n = acks_.tonesPerTick(view_.soundOn());
    } else {
        std::vector<std::uint16_t> words;
        for (const auto& e : sweep().entries()) words.push_back(e.AlarmWord);
        n = tonesPerTick(words, view_.soundOn());
    }
    if (n == 0) return;
    // Counts ticks, not tones: a tick that plays three tones adds one, and a silent tick adds
    // none.
    ++toneTicks_;
    Tone::instance().play(n, 400, 300);
}

void TfrmMainForm::tmrCurrentTimeTimer()
{
    sbPanels[2]->setText(QString::fromStdString(longTimeText(QTime::currentTime())));
}

void TfrmMainForm::tmrNowDateTimeTimer()
{
    // When runTimeText returns no value, the field keeps its earlier text.
    if (auto t = runTimeText(QDateTime::currentDateTime(), RunStart())) edtRunTime->setText(QString::fromStdString(*t));
}

}  // namespace bm
