#pragma once
// A battery test run through the exchange cycle on the Qt event loop: the chain's requests one
// at a time, its boxes shown, the end of the conversation, and the window told when its view
// changed.
#include <QObject>
#include <functional>

#include "batterytest/TestChain.h"
#include "protocol/ExchangeDriver.h"

namespace bm {

class TestRunner : public QObject {
    Q_OBJECT
public:
    // The driver's onAction and noticeFor are taken over; actions are passed on to onAction here.
    TestRunner(ExchangeDriver& driver, TestChain& chain, QObject* parent = nullptr);
    ~TestRunner() override;

    std::function<void()> onChanged;
    std::function<void(const Action&)> onAction;

    void start();   // FormShow
    void cancel();  // after the user confirmed the cancel question
    void startCancel();  // only the cancel command
    TestChain& chain() { return chain_; }

private:
    void apply(const TestStep& s);

    ExchangeDriver& driver_;
    TestChain& chain_;
};

}  // namespace bm
