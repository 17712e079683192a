#pragma once
// One real-time reading run through the exchange cycle: the chain's requests one at a time, its
// events and progress passed on to the window (or battctl), and the end of the conversation.
#include <QObject>
#include <functional>
#include <string>

#include "protocol/ExchangeDriver.h"
#include "realtime/RealtimeChain.h"

namespace bm {

class RealtimeReader : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Complete,  // every list read
        Failed,    // seven bad replies: "读取7次失败!" has been shown
        GaveUp,    // silence: the time-out message has been shown
        Fault,     // a block could not be decoded; the chain stopped silently
    };

    // The driver's onAction is taken over; every action is passed on to onAction here. The driver
    // should run ExchangeOptionsFor(ExchangeWindow::InfoMonitor).
    RealtimeReader(ExchangeDriver& driver, RealtimeChain& chain, QObject* parent = nullptr);
    // The driver must outlive the reader; it is often closed after the reader is gone (battctl),
    // so the reader takes its callback off the driver when it goes.
    ~RealtimeReader() override;
    RealtimeReader(const RealtimeReader&) = delete;
    RealtimeReader& operator=(const RealtimeReader&) = delete;

    std::function<void(ChainEvent)> onEvent;
    std::function<void(const ReadingProgress&)> onProgress;
    std::function<void(Result)> onFinished;
    std::function<void(const Action&)> onAction;

    // FormShow / btnRefreshClick: a new reading from "CollectTime" on.
    void start();
    bool running() const { return running_; }
    RealtimeChain& chain() { return chain_; }
    const std::string& error() const { return error_; }  // for Fault: what, for developers

private:
    void handle(const Action& a);
    void request(const ChainRequest& r);
    void finish(Result r);
    void progressChanged();

    ExchangeDriver& driver_;
    RealtimeChain& chain_;
    std::string error_;
    bool running_ = false;
};

}  // namespace bm
