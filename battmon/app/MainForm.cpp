/*
 * Builds the main window and ties its parts together. The supervision view and the page control
 * share one stacked layout, with the pages hidden at first; toolbar, menus and buttons lead to
 * slots of the form, which opens other windows through ShellWindows. The group grid takes its
 * circles straight from the sweep entries of the supervisor when it paints. Other modules reach
 * the form through the shared picker hooks, set at the end of construction and cleared in the
 * destructor. The widgets have to be built before those hooks are installed, since the hooks write
 * to them.
 */
#include "app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ShellArt.h"
#include "protocol/AlarmKinds.h"
#include "platform/OperationLogs.h"
#include "platform/UiKit.h"
#include "protocol/Frames.h"
#include "registry/GroupPicker.h"

namespace bm {

// Draws the red, green and grey circles of the group grid once the first sweep has ended.
class AlarmGridPainter : public QStyledItemDelegate {
public:
    // The form is both the QObject parent and the source of the data, so the painter is deleted
    // along with the form it reads from.
    explicit AlarmGridPainter(TfrmMainForm* form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        // The normal cell drawing comes first, so that the circle lies on top of background and
        // selection.
        QStyledItemDelegate::paint(p, opt, idx);
        // Until the form sets painterInstalled_, and in columns without a circle, the cell keeps
        // its normal look.
        if (!form_->painterInstalled_ || !columnHasCircle(idx.column())) return;
        const auto& entries = form_->sweep().entries();
        // Table and entries are separate containers and may differ in length for a while; a row
        // without an entry gets no circle instead of an index past the end.
        if (idx.row() < 0 || idx.row() >= static_cast<int>(entries.size())) return;
        const auto& e = entries[static_cast<std::size_t>(idx.row())];
        // Column 2 shows bit 0 of the alarm word, column 5 shows bit 3, and so on. Columns 0 and 1
        // would give a negative bit number, so columnHasCircle has to turn them down.
        const bool alarm = TestBit(e.AlarmWord, idx.column() - 2);
        QColor c = alarm ? QColor(Qt::red) : QColor(0, 128, 0);
        // A group the last sweep did not reach (or whose published state is stale, or whose
        // poller is offline) tells nothing current of its alarms: grey, never green.
        if (!e.Linked) c = QColor(170, 170, 170);
        // The view uses the same painter for the cells that follow, so pen, brush and antialiasing
        // are put back afterwards.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(c);
        p->setBrush(c);
        const QPointF centre = QRectF(opt.rect).center();
        // The radii of 10 make a circle 20 pixels high, which just fits the 22-pixel rows set in
        // buildSupervisionView; change the two together.
        p->drawEllipse(centre, 10, 10);
        p->restore();
    }

private:
    TfrmMainForm* form_;
};

namespace {

// Common base of the alarm list and the link-failure list: read-only, not selectable, with four
// empty rows to begin with. Column 0 is a narrow margin and the others are 100 pixels wide, so
// five columns take 12 + 4 * 100 = 412 pixels.
QTableWidget* listGrid(int columns, const char* name, QWidget* parent)
{
    auto* g = new QTableWidget(4, columns, parent);
    g->setObjectName(name);
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setColumnWidth(0, 12);
    for (int c = 1; c < columns; ++c) g->setColumnWidth(c, 100);
    g->verticalHeader()->setDefaultSectionSize(22);
    return g;
}

// Works on its own copy of the font, so passing the form's font() leaves the form unchanged. A
// size in pixels does not follow the screen's DPI as a point size would.
QFont boldPixels(QFont f, int px)
{
    f.setBold(true);
    f.setPixelSize(px);
    return f;
}

}  // namespace

TfrmMainForm::TfrmMainForm(ShellWindows& windows, std::unique_ptr<SweepRunner> runner, QWidget* parent)
    : QMainWindow(parent), windows_(&windows), supervisor_(std::make_unique<Supervisor>(std::move(runner), this))
{
    setObjectName("frmMainForm");
    setWindowTitle(QStringLiteral("蓄电池监测数据管理软件A3版"));
    buildMenusAndToolbar();

    auto* central = new QWidget(this);
    auto* stack = new QVBoxLayout(central);
    stack->setContentsMargins(2, 2, 2, 2);
    // These two builders create pgcBatteryState and MainPageControl, which the layout takes in
    // next, so they cannot move below the addWidget calls.
    buildSupervisionView();
    buildPages();
    stack->addWidget(pgcBatteryState);
    stack->addWidget(MainPageControl);
    // Only one of the two stacked widgets should show at a time; the window starts with the
    // supervision view.
    MainPageControl->hide();
    setCentralWidget(central);
    buildStatusBar();
    buildTimers();

    observeSupervisor();
    // The hooks write to labels and buttons, so they may only be installed once buildPages has
    // created these.
    installPickerHooks();
    supervisor_->followStationTalk();
    resize(1200, 800);
}

TfrmMainForm::~TfrmMainForm()
{
    // The hooks are shared by the whole program and capture this form, so they must be emptied
    // before it goes or a later call would reach a dead object. The whole set is reset, which fits
    // one main form at a time.
    pickerHooks() = PickerHooks{};
    setHourglass(false);
}

// Gives the group picker its way back into this window without knowing the form's type. Each
// lambda captures this, which holds until the destructor replaces the hooks with empty ones.
void TfrmMainForm::installPickerHooks()
{
    auto& hooks = pickerHooks();
    // The hook has no use for the result of open(), so whether the window was accepted is dropped
    // here and in the next one.
    hooks.openRealTime = [this] { windows_->open(ShellWindow::InfoMonitor, *this); };
    hooks.openFolderPicker = [this] { windows_->open(ShellWindow::SelectedPath, *this); };
    hooks.showHistorySelection = [this](const std::string& label, const HistoryButtonStates& on) {
        lblTS_BatGroupName->setText(QString::fromStdString(label));
        // The order is a contract with HistoryButtonStates: flag i switches button i, so on[3] is
        // btnCapRecord. It is also the order of the history list in buildPages, whose index goes
        // to openHistoryWindow; a new button has to take the same place in each.
        const std::array<QPushButton*, kHistoryButtonCount> buttons{
            btnSingleVolHis, btnSingleRstHis, btnGroupVolCurrentHis, btnCapRecord,    btnMonthReport,
            btnEventOrderRecord, btnAlarmRecord, btnSingleTmprHis, btnIntercellHis};
        for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i]->setEnabled(on[i]);
    };
    hooks.setTestButtons = [this](const TestButtonStates& s) {
        btnRstMonitor->setEnabled(s.btnRstMonitor);
        btnCapMonitor->setEnabled(s.btnCapMonitor);
        showTestGroup();
    };
    // Only the buttons change; the group label keeps the text it last had.
    hooks.disableHistoryButtons = [this] {
        for (auto* b : {btnSingleVolHis, btnSingleRstHis, btnGroupVolCurrentHis, btnCapRecord, btnMonthReport,
                        btnEventOrderRecord, btnAlarmRecord, btnSingleTmprHis, btnIntercellHis})
            b->setEnabled(false);
    };
}

// A toolbar button and its menu item run the same slot, except for the battery state, where each
// has its own. Items appear in the order of the calls, and the members set here are kept so that
// other methods can reach the actions.
void TfrmMainForm::buildMenusAndToolbar()
{
    auto* st = style();
    auto* tb = addToolBar(QStringLiteral("工具栏"));
    tb->setObjectName("ToolBar1");
    tb->setMovable(false);
    tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tb->setIconSize(QSize(32, 32));
    // The object name is what findChild and style sheets go by, so it has to stay stable even when
    // the caption changes.
    auto addIcon = [&](const QString& caption, const char* name, const QIcon& icon) {
        auto* a = tb->addAction(icon, caption);
        a->setObjectName(name);
        return a;
    };
    auto add = [&](const QString& caption, const char* name, QStyle::StandardPixmap icon) {
        return addIcon(caption, name, st->standardIcon(icon));
    };
    tbParameter = add(QStringLiteral("参数设置"), "tbParameter", QStyle::SP_FileDialogDetailedView);
    tbBatteryState = add(QStringLiteral("电池状态"), "tbBatteryState", QStyle::SP_ComputerIcon);
    tbRealTime = add(QStringLiteral("实时数据"), "tbRealTime", QStyle::SP_MediaPlay);
    tbBatteryTest = add(QStringLiteral("电池测试"), "tbBatteryTest", QStyle::SP_DialogApplyButton);
    tbHistory = add(QStringLiteral("历史数据"), "tbHistory", QStyle::SP_FileDialogContentsView);
    // This icon comes from batteryHealthIcon() and not from the style's standard set, so it goes
    // through addIcon directly.
    tbBatteryHealth = addIcon(QStringLiteral("电池健康"), "tbBatteryHealth", batteryHealthIcon());
    tbBackup = add(QStringLiteral("备份恢复"), "tbBackup", QStyle::SP_DialogSaveButton);
    tbExit = add(QStringLiteral("退出系统"), "tbExit", QStyle::SP_DialogCloseButton);
    connect(tbParameter, &QAction::triggered, this, &TfrmMainForm::tbParameterClick);
    connect(tbBatteryState, &QAction::triggered, this, &TfrmMainForm::tbBatteryStateClick);
    connect(tbRealTime, &QAction::triggered, this, &TfrmMainForm::tbRealTimeClick);
    connect(tbBatteryTest, &QAction::triggered, this, &TfrmMainForm::tbBatteryTestClick);
    connect(tbHistory, &QAction::triggered, this, &TfrmMainForm::tbHistoryClick);
    connect(tbBatteryHealth, &QAction::triggered, this, &TfrmMainForm::tbBatteryHealthClick);
    connect(tbBackup, &QAction::triggered, this, &TfrmMainForm::tbBackupClick);
    connect(tbExit, &QAction::triggered, this, &TfrmMainForm::tbExitClick);

    auto* main = menuBar()->addMenu(QStringLiteral("主菜单"));
    miParameter = main->addAction(QStringLiteral("参数设置"), this, &TfrmMainForm::tbParameterClick);
    // The one entry whose slot differs from that of its toolbar button, so a change to one of the
    // two does not reach the other.
    miBatteryState = main->addAction(QStringLiteral("电池状态"), this, &TfrmMainForm::miBatteryStateClick);
    miRealTime = main->addAction(QStringLiteral("实时数据查看"), this, &TfrmMainForm::tbRealTimeClick);
    miBatteryTest = main->addAction(QStringLiteral("电池测试"), this, &TfrmMainForm::tbBatteryTestClick);
    miHistory = main->addAction(QStringLiteral("历史数据及分析"), this, &TfrmMainForm::tbHistoryClick);
    miBackup = main->addAction(QStringLiteral("数据备份/恢复"), this, &TfrmMainForm::tbBackupClick);
    auto* help = menuBar()->addMenu(QStringLiteral("帮助"));
    // Although the help menu already exists here, these three entries go to the main menu, where
    // they follow the backup entry.
    miAlarmJournal = main->addAction(QStringLiteral("告警日志"), this, &TfrmMainForm::btnAlarmJournalClick);
    miCollectStatus = main->addAction(QStringLiteral("数据采集"), this, &TfrmMainForm::miCollectStatusClick);
    miBatteryHealth = main->addAction(QStringLiteral("电池健康"), this, &TfrmMainForm::tbBatteryHealthClick);
    miAbout = help->addAction(QStringLiteral("关于"), this, &TfrmMainForm::miAboutClick);
    miParameter->setObjectName("miParameter");
    miBatteryState->setObjectName("miBatteryState");
    miRealTime->setObjectName("miRealTime");
    miBatteryTest->setObjectName("miBatteryTest");
    miHistory->setObjectName("miHistory");
    miBackup->setObjectName("miBackup");
    miAlarmJournal->setObjectName("miAlarmJournal");
    miCollectStatus->setObjectName("miCollectStatus");
    miBatteryHealth->setObjectName("miBatteryHealth");
    miAbout->setObjectName("miAbout");

    // The communication-log switch sits at the top right, behind the toolbar's buttons.
    auto* spacer = new QWidget(tb);
    // The empty widget takes up the spare width and so pushes whatever is added after it to the
    // right edge.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tb->addWidget(spacer);
    chkGSM = new QCheckBox(QStringLiteral("SMS"), tb);
    chkGSM->setObjectName("chkGSM");
    chkGSM->setChecked(true);
    // A toolbar shows and hides an added widget through the action that addWidget returns; calling
    // setVisible on the check box itself would not last. The box starts checked although it is not
    // seen.
    tb->addWidget(chkGSM)->setVisible(false);
    chkCommLog = new QCheckBox(QStringLiteral("Comm Log"), tb);
    chkCommLog->setObjectName("chkCommLog");
    tb->addWidget(chkCommLog);
    // The signal comes only when the box changes, so creating it unchecked does not itself call
    // setCommLogEnabled; the log setting stays as it was until the first click.
    connect(chkCommLog, &QCheckBox::toggled, this, [](bool on) { setCommLogEnabled(on); });
}

// Lays out the page from top to bottom: title row with its buttons, the group grid, then a row
// with total state, alarm list, link failures and system data.
void TfrmMainForm::buildSupervisionView()
{
    pgcBatteryState = new QTabWidget(this);
    pgcBatteryState->setObjectName("pgcBatteryState");
    auto* page = new QWidget(pgcBatteryState);
    auto* lay = new QVBoxLayout(page);

    auto* titleRow = new QHBoxLayout;
    pnlTotalTitel = namedLabel({}, "pnlTotalTitel", page);
    pnlTotalTitel->setFont(boldPixels(font(), 32));
    pnlTotalTitel->setAlignment(Qt::AlignCenter);
    pnlTotalTitel->setFrameShape(QFrame::Panel);
    pnlTotalTitel->setFrameShadow(QFrame::Raised);
    pnlTotalTitel->setMinimumHeight(52);
    warningBtn = namedButton(QStringLiteral("关闭声音警报"), "warningBtn", page);
    warningBtn->setToolTip(QStringLiteral("关闭/开户声音警报"));
    // The status tip repeats the tool tip so that the hint also reaches the status bar while the
    // mouse is over the control; the other controls with a hint do the same.
    warningBtn->setStatusTip(warningBtn->toolTip());
    btnRefresh = namedButton(QStringLiteral("刷新"), "btnRefresh", page);
    btnAlarmJournal = namedButton(QStringLiteral("告警日志"), "btnAlarmJournal", page);
    btnAlarmJournal->setToolTip(QStringLiteral("告警日志及确认"));
    btnAlarmJournal->setStatusTip(btnAlarmJournal->toolTip());
    for (auto* b : {warningBtn, btnRefresh, btnAlarmJournal}) b->setMinimumSize(120, 40);
    titleRow->addWidget(pnlTotalTitel, 1);
    titleRow->addWidget(warningBtn);
    titleRow->addWidget(btnAlarmJournal);
    titleRow->addWidget(btnRefresh);
    lay->addLayout(titleRow);
    connect(warningBtn, &QPushButton::clicked, this, &TfrmMainForm::warningBtnClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmMainForm::btnRefreshClick);
    connect(btnAlarmJournal, &QPushButton::clicked, this, &TfrmMainForm::btnAlarmJournalClick);

    // Starts without rows. AlarmGridPainter uses the row number as index into the sweep entries,
    // so rows have to be filled in the order of the entries and must not be sorted on their own.
    sgDetailAlarmInfo = new QTableWidget(0, kDetailColumnCount, page);
    sgDetailAlarmInfo->setObjectName("sgDetailAlarmInfo");
    sgDetailAlarmInfo->setToolTip(QStringLiteral("电池状态图示"));
    sgDetailAlarmInfo->setStatusTip(sgDetailAlarmInfo->toolTip());
    sgDetailAlarmInfo->verticalHeader()->hide();
    sgDetailAlarmInfo->verticalHeader()->setDefaultSectionSize(22);
    sgDetailAlarmInfo->horizontalHeader()->setDefaultSectionSize(80);
    sgDetailAlarmInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDetailAlarmInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgDetailAlarmInfo->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of a delegate; the form passed as parent is what frees it.
    sgDetailAlarmInfo->setItemDelegate(new AlarmGridPainter(this));
    // The handler counts rows from 1, so the first row, 0 for Qt, is passed on as 1. The column
    // does not matter.
    connect(sgDetailAlarmInfo, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { sgDetailAlarmInfoDblClick(row + 1); });
    lay->addWidget(sgDetailAlarmInfo, 3);

    auto* bottom = new QHBoxLayout;
    auto* totalBox = new QGroupBox(QStringLiteral("总告警状态"), page);
    auto* tl = new QVBoxLayout(totalBox);
    pnltotalAlarmState = namedLabel(QStringLiteral("工作正常"), "pnltotalAlarmState", totalBox);
    pnltotalAlarmState->setToolTip(QStringLiteral("总告警状态"));
    pnltotalAlarmState->setStatusTip(pnltotalAlarmState->toolTip());
    pnltotalAlarmState->setFont(boldPixels(font(), 64));
    pnltotalAlarmState->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint its own background, and a background colour set
    // through its palette would not show.
    pnltotalAlarmState->setAutoFillBackground(true);
    pnltotalAlarmState->setMinimumSize(320, 120);
    tl->addWidget(pnltotalAlarmState);
    bottom->addWidget(totalBox, 0);

    auto* alarmBox = new QGroupBox(QStringLiteral("告警信息"), page);
    auto* al = new QVBoxLayout(alarmBox);
    sgAlarmInfo = listGrid(5, "sgAlarmInfo", alarmBox);
    sgAlarmInfo->setToolTip(QStringLiteral("告警信息"));
    sgAlarmInfo->setStatusTip(sgAlarmInfo->toolTip());
    al->addWidget(sgAlarmInfo);
    // Stretch 5 here and 3 for the link list share out the spare width as 5/8 and 3/8; the two
    // outer boxes have stretch 0 and rely on their minimum widths.
    bottom->addWidget(alarmBox, 5);

    auto* linkBox = new QGroupBox(QStringLiteral("连接失败信息"), page);
    auto* ll = new QVBoxLayout(linkBox);
    sgLinkedState = listGrid(3, "sgLinkedState", linkBox);
    ll->addWidget(sgLinkedState);
    bottom->addWidget(linkBox, 3);

    auto* infoBox = new QGroupBox(QStringLiteral("系统信息"), page);
    auto* fl = new QFormLayout(infoBox);
    edtRunTime = new QLineEdit(infoBox);
    edtRunTime->setObjectName("edtRunTime");
    edtRunTime->setReadOnly(true);
    edtTSAmount = new QLineEdit(infoBox);
    edtTSAmount->setObjectName("edtTSAmount");
    edtTSAmount->setReadOnly(true);
    fl->addRow(QStringLiteral("系统运行时间："), edtRunTime);
    fl->addRow(QStringLiteral("监测站点数量："), edtTSAmount);
    infoBox->setMinimumWidth(300);
    bottom->addWidget(infoBox, 0);
    // The grid was added with stretch 3, so it gets about three times as much of the spare height
    // as this row.
    lay->addLayout(bottom, 1);

    pgcBatteryState->addTab(page, QStringLiteral("电池状态"));
    // Runs during construction, when pages, status bar and timers do not exist yet, so it must not
    // touch any of them.
    showAlarmView();
}

// Builds one page: a head line with title, the optional extra widget and a return button, then the
// buttons in a grid. The extra widget may be null. The page is a child of MainPageControl, which
// therefore has to exist, but it is only shown as a tab after the caller passes it to addTab.
QWidget* TfrmMainForm::makePage(const QString& title, QWidget* extra, const QList<QPushButton*>& buttons)
{
    auto* page = new QWidget(MainPageControl);
    auto* lay = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    auto* caption = new QLabel(title, page);
    caption->setFont(boldPixels(font(), 24));
    head->addWidget(caption);
    if (extra) {
        extra->setParent(page);
        head->addWidget(extra);
    }
    head->addStretch();
    auto* back = new QToolButton(page);
    // Each page made here has a return button of this name, so a search by name has to start from
    // the page and not from the form.
    back->setObjectName("btnReturn");
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setIconSize(QSize(32, 32));
    back->setToolTip(QStringLiteral("返回"));
    back->setStatusTip(back->toolTip());
    connect(back, &QToolButton::clicked, this, &TfrmMainForm::returnClick);
    head->addWidget(back);
    lay->addLayout(head);
    auto* grid = new QGridLayout;
    int i = 0;
    for (auto* b : buttons) {
        // The buttons were created as children of the form; from here on the page owns them.
        b->setParent(page);
        b->setMinimumSize(160, 56);
        // Three buttons to a row: number 4, counted from 0, lands in row 1, column 1, and the nine
        // history buttons fill a square.
        grid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    lay->addLayout(grid);
    // Takes the spare height, so that the buttons stay at the top instead of spreading over the
    // page.
    lay->addStretch();
    return page;
}

void TfrmMainForm::buildPages()
{
    MainPageControl = new QTabWidget(this);
    MainPageControl->setObjectName("MainPageControl");
    // With the bar hidden, the titles given to addTab below are not seen; the form switches pages
    // itself.
    MainPageControl->tabBar()->hide();

    // Made without makePage, so this page is empty and has no return button.
    RealTimeTabSheet = new QWidget(MainPageControl);
    RealTimeTabSheet->setObjectName("RealTimeTabSheet");

    lblTS_BatGroupName = namedLabel({}, "lblTS_BatGroupName", this);
    lblTS_BatGroupName->setFont(boldPixels(font(), 20));
    btnSingleVolHis = namedButton(QStringLiteral("单体电压"), "btnSingleVolHis", this);
    btnSingleRstHis = namedButton(QStringLiteral("单体内阻"), "btnSingleRstHis", this);
    btnGroupVolCurrentHis = namedButton(QStringLiteral("组压电流"), "btnGroupVolCurrentHis", this);
    btnCapRecord = namedButton(QStringLiteral("电池容量"), "btnCapRecord", this);
    btnMonthReport = namedButton(QStringLiteral("月分析报告"), "btnMonthReport", this);
    btnEventOrderRecord = namedButton(QStringLiteral("事件记录"), "btnEventOrderRecord", this);
    btnAlarmRecord = namedButton(QStringLiteral("报警记录"), "btnAlarmRecord", this);
    btnSingleTmprHis = namedButton(QStringLiteral("电池温度"), "btnSingleTmprHis", this);
    btnIntercellHis = namedButton(QStringLiteral("连接条"), "btnIntercellHis", this);
    // The position in this list is the number that openHistoryWindow receives, so reordering it
    // changes which window a button opens, besides its place in the grid.
    const QList<QPushButton*> history{btnSingleVolHis, btnSingleRstHis, btnGroupVolCurrentHis,
                                      btnCapRecord,    btnMonthReport,  btnEventOrderRecord,
                                      btnAlarmRecord,  btnSingleTmprHis, btnIntercellHis};
    for (int i = 0; i < history.size(); ++i) {
        // Stays off until the showHistorySelection hook says which histories the chosen group has.
        history[i]->setEnabled(false);
        // The index is captured by value, so each button keeps its own; a reference would point to
        // a loop variable that is gone by the time of the click.
        connect(history[i], &QPushButton::clicked, this, [this, i] { openHistoryWindow(i); });
    }
    HistoryTabSheet = makePage(QStringLiteral("历史数据查询"), lblTS_BatGroupName, history);
    HistoryTabSheet->setObjectName("HistoryTabSheet");

    btnUserInfo = namedButton(QStringLiteral("用户信息"), "btnUserInfo", this);
    btnTSBatGroupViewSet = namedButton(QStringLiteral("站点/电池组信息"), "btnTSBatGroupViewSet", this);
    btnParameterSet = namedButton(QStringLiteral("参数设置"), "btnParameterSet", this);
    connect(btnUserInfo, &QPushButton::clicked, this, &TfrmMainForm::btnUserInfoClick);
    connect(btnTSBatGroupViewSet, &QPushButton::clicked, this, &TfrmMainForm::btnTSBatGroupViewSetClick);
    connect(btnParameterSet, &QPushButton::clicked, this, &TfrmMainForm::btnParameterSetClick);
    ParameterTabSheet = makePage(QStringLiteral("参数设置"), nullptr, {btnUserInfo, btnTSBatGroupViewSet, btnParameterSet});
    ParameterTabSheet->setObjectName("ParameterTabSheet");

    btnRstMonitor = namedButton(QStringLiteral("内阻测试"), "btnRstMonitor", this);
    btnCapMonitor = namedButton(QStringLiteral("容量测试"), "btnCapMonitor", this);
    // Both test buttons wait for the setTestButtons hook, which switches them one by one.
    btnRstMonitor->setEnabled(false);
    btnCapMonitor->setEnabled(false);
    connect(btnRstMonitor, &QPushButton::clicked, this, &TfrmMainForm::btnRstMonitorClick);
    connect(btnCapMonitor, &QPushButton::clicked, this, &TfrmMainForm::btnCapMonitorClick);
    lblTestGroupName = namedLabel({}, "lblTestGroupName", this);
    lblTestGroupName->setFont(boldPixels(font(), 20));
    BatteryMonitorTabSheet = makePage(QStringLiteral("电池测试"), lblTestGroupName, {btnRstMonitor, btnCapMonitor});
    BatteryMonitorTabSheet->setObjectName("BatteryMonitorTabSheet");

    btnDeviceDataBackup = namedButton(QStringLiteral("设备数据备份"), "btnDeviceDataBackup", this);
    btnDeviceDataResume = namedButton(QStringLiteral("设备数据恢复"), "btnDeviceDataResume", this);
    btnParameterDataBackup = namedButton(QStringLiteral("参数数据备份"), "btnParameterDataBackup", this);
    btnParameterDataResume = namedButton(QStringLiteral("参数数据恢复"), "btnParameterDataResume", this);
    connect(btnDeviceDataBackup, &QPushButton::clicked, this, &TfrmMainForm::btnDeviceDataBackupClick);
    connect(btnDeviceDataResume, &QPushButton::clicked, this, &TfrmMainForm::btnDeviceDataResumeClick);
    connect(btnParameterDataBackup, &QPushButton::clicked, this, &TfrmMainForm::btnParameterDataBackupClick);
    connect(btnParameterDataResume, &QPushButton::clicked, this, &TfrmMainForm::btnParameterDataResumeClick);
    DataBackupResumeTabSheet =
        makePage(QStringLiteral("备份恢复"), nullptr,
                 {btnDeviceDataBackup, btnDeviceDataResume, btnParameterDataBackup, btnParameterDataResume});
    DataBackupResumeTabSheet->setObjectName("DataBackupResumeTabSheet");

    // The order of these calls fixes the tab indexes, from 0 for real-time data to 4 for backup,
    // so new pages belong at the end if a page is picked by number.
    MainPageControl->addTab(RealTimeTabSheet, QStringLiteral("实时数据"));
    MainPageControl->addTab(HistoryTabSheet, QStringLiteral("历史数据"));
    MainPageControl->addTab(ParameterTabSheet, QStringLiteral("参数设置"));
    MainPageControl->addTab(BatteryMonitorTabSheet, QStringLiteral("电池测试"));
    MainPageControl->addTab(DataBackupResumeTabSheet, QStringLiteral("备份恢复"));
}

void TfrmMainForm::buildStatusBar()
{
    auto* sb = statusBar();
    sb->setObjectName("sbBatteryMonitor");
    // Panel 0 is the status bar's own message area, where the hints of the controls appear.
    sbPanels[0] = namedLabel({}, "sbPanel0", sb);
    sb->addWidget(sbPanels[0], 1);
    // The signal also comes with an empty text when a message is cleared, which empties the panel
    // again.
    connect(sb, &QStatusBar::messageChanged, sbPanels[0], &QLabel::setText);
    for (int i = 1; i < 5; ++i) {
        sbPanels[i] = namedLabel({}, QStringLiteral("sbPanel%1").arg(i), sb);
        sbPanels[i]->setFrameShape(QFrame::StyledPanel);
        sbPanels[i]->setMinimumWidth(200);
        // Panels 1 to 3 have equal minimum and maximum and so stay 200 pixels wide; panel 4 has no
        // upper limit and can grow to fit its fixed text.
        if (i < 4) sbPanels[i]->setMaximumWidth(200);
        sb->addPermanentWidget(sbPanels[i], 0);
    }
    sbPanels[4]->setText(QStringLiteral("蓄电池在线监测系统"));
}

void TfrmMainForm::buildTimers()
{
    // Creates, names and starts one repeating timer. The form is its parent, so it ends with the
    // form, and the ticks come through the event loop, not from start() itself.
    auto timer = [this](const char* name, int ms, void (TfrmMainForm::*slot)()) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, slot);
        t->start();
        return t;
    };
    tmrAlarmFlash = timer("tmrAlarmFlash", 1000, &TfrmMainForm::tmrAlarmFlashTimer);
    tmrVoiceWarning = timer("tmrVoiceWarning", 2000, &TfrmMainForm::tmrVoiceWarningTimer);
    tmrCurrentTime = timer("tmrCurrentTime", 500, &TfrmMainForm::tmrCurrentTimeTimer);
    tmrNowDateTime = timer("tmrNowDateTime", 1000, &TfrmMainForm::tmrNowDateTimeTimer);
}

}  // namespace bm
