#pragma once
// What the two battery-test windows share: a status memo, the hidden memo of replies, the label,
// the cancel button, their own link, and the close rule (closing is refused while the test may
// not be left). Modal; the link lives as long as the window.
#include <QDialog>
#include <memory>

#include "batterytest/TestChain.h"
#include "protocol/DeviceLink.h"
#include "protocol/ExchangeOptions.h"
#include "registry/Records.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace bm {

class ExchangeDriver;
class TestRunner;

class TestWindow : public QDialog {
    Q_OBJECT
public:
    ~TestWindow() override;

    // False: showing the window does not send the start command (tests that look at it first).
    bool StartOnShow = true;

    const TBatGroupRecord& group() const { return group_; }
    const TestView& view() const { return chain_->view(); }
    TestChain& chain() { return *chain_; }

    void FormShow();
    bool FormCloseQuery();  // true: the window may close (and its link is closed)
    void btnCancelMonitorClick();

    QLabel* lbl1;
    QPlainTextEdit* progressMemo;
    QPlainTextEdit* replyMemo;
    QPushButton* btnCancelMonitor;

protected:
    TestWindow(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent);
    // The derived window supplies its chain and the cycle's options before anything is shown.
    void attach(std::unique_ptr<TestChain> chain, ExchangeOptions options);
    virtual void viewChanged();

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

    TBatGroupRecord group_;

private:
    std::unique_ptr<DeviceLink> link_;
    std::unique_ptr<TestChain> chain_;
    std::unique_ptr<ExchangeDriver> driver_;
    std::unique_ptr<TestRunner> runner_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace bm
