/*
 * Runs a battery test in a dialog: showing it starts the runner, each change the runner reports
 * redraws the memos, label and cancel button from the chain's view, and closing is refused until
 * that view allows it. A derived constructor has to call attach() before the window is shown,
 * since starting, cancelling and closing all go through the chain, driver and runner made there.
 * started_ and closed_ keep the start and the closing of the driver to once per window.
 */
#include "batterytest/TestWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "batterytest/TestRunner.h"
#include "batterytest/TestTexts.h"
#include "platform/Dialogs.h"
#include "platform/UiKit.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"

namespace bm {

namespace {

QString joinLines(const std::vector<std::string>& lines)
{
    QStringList l;
    for (const auto& s : lines) l << QString::fromStdString(s);
    return l.join('\n');
}

}  // namespace

TestWindow::TestWindow(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : QDialog(parent), group_(group), link_(std::move(link))
{
    // attach() dereferences link_, so a caller that passes no link gets a QtDeviceLink here.
    if (!link_) link_ = std::make_unique<QtDeviceLink>();
    setFont(reportFont());
    // Minimize and close boxes only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto* lay = new QVBoxLayout(this);
    lbl1 = namedLabel(kTestingLabel, "lbl1", this);
    lbl1->setFont(reportFont(true, 16));
    lbl1->setStyleSheet("color: red;");
    progressMemo = new QPlainTextEdit(this);
    progressMemo->setObjectName("Memo1");
    progressMemo->setReadOnly(true);
    progressMemo->setFont(reportFont(false, 16));
    replyMemo = new QPlainTextEdit(this);
    replyMemo->setObjectName("Memo2");
    replyMemo->setReadOnly(true);
    replyMemo->hide();
    btnCancelMonitor = namedButton(kCancelTestButton, "btnCancelMonitor", this);
    btnCancelMonitor->setEnabled(false);
    // Push buttons in a QDialog are auto-default, so without this Enter could press Cancel during
    // a test.
    btnCancelMonitor->setAutoDefault(false);
    connect(btnCancelMonitor, &QPushButton::clicked, this, &TestWindow::btnCancelMonitorClick);

    lay->addWidget(lbl1);
    lay->addWidget(progressMemo, 1);
    lay->addWidget(replyMemo);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnCancelMonitor);
    lay->addLayout(row);
    resize(420, 300);
}

TestWindow::~TestWindow()
{
    // The runner was built on the driver and the driver on the link, so they go in that order. The
    // driver is closed here only when the window goes away without having passed FormCloseQuery().
    runner_.reset();
    if (driver_ && !closed_) driver_->close();
    driver_.reset();
}

void TestWindow::attach(std::unique_ptr<TestChain> chain, ExchangeOptions options)
{
    chain_ = std::move(chain);
    driver_ = std::make_unique<ExchangeDriver>(std::move(options), targetOf(group_), *link_);
    runner_ = std::make_unique<TestRunner>(*driver_, *chain_);
    // viewChanged() is virtual, so a derived window's override runs on each change.
    connect(runner_.get(), &TestRunner::changed, this, [this] { viewChanged(); });
}

void TestWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance on restoring a minimized
    // window, and must not start a test.
    if (!e->spontaneous() && StartOnShow && !started_) FormShow();
}

void TestWindow::FormShow()
{
    if (started_) return;
    started_ = true;
    runner_->start();
}

void TestWindow::viewChanged()
{
    const TestView& v = chain_->view();
    progressMemo->setPlainText(joinLines(v.memo));
    replyMemo->setPlainText(joinLines(v.replies));
    btnCancelMonitor->setEnabled(v.cancelEnabled);
    // The red line says a test is going on: however it ended (cancelled, stopped by the unit,
    // never taken), it goes with it.
    lbl1->setText(v.outcome == TestOutcome::Running ? QString::fromUtf8(kTestingLabel) : QString());
}

void TestWindow::btnCancelMonitorClick()
{
    if (chain_->view().outcome != TestOutcome::Running) return;
    if (dialogs().message(kCaptionHint, kCancelQuestion, DlgIcon::Information, DlgButtons::YesNo) != DlgResult::Yes)
        return;
    runner_->cancel();
}

bool TestWindow::FormCloseQuery()
{
    // QDialog::closeEvent() calls reject() on a visible dialog, so one close asks twice; the
    // second time passes here without closing the driver again.
    if (closed_) return true;
    if (!chain_->view().mayClose) {
        dialogs().message(kCaptionHint, kCloseWhileTesting, DlgIcon::Error, DlgButtons::Ok);
        return false;
    }
    closed_ = true;
    driver_->close();
    return true;
}

void TestWindow::closeEvent(QCloseEvent* e)
{
    if (FormCloseQuery())
        QDialog::closeEvent(e);
    else
        e->ignore();
}

void TestWindow::reject()
{
    // Escape arrives here without a close event, so the same rule is applied.
    if (FormCloseQuery()) QDialog::reject();
}

}  // namespace bm
