#pragma once
// A log walk run through the exchange cycle: the head request, every record, and the end of the
// conversation. A history window adds its decoding and grids on top of `walk()`.
#include <QObject>
#include <functional>
#include <string>

#include "protocol/ExchangeDriver.h"
#include "protocol/LogWalk.h"

namespace bm {

class LogReader : public QObject {
    Q_OBJECT
public:
    enum class Result { Complete, Empty, BadAddress, Failed, GaveUp, Error };

    // The driver's onAction is taken over; other actions are passed on to onAction here.
    LogReader(ExchangeDriver& driver, LogWalk& walk, QObject* parent = nullptr);
    // The driver must outlive the reader; it is often closed after the reader is gone (battctl),
    // so the reader takes its callback off the driver when it goes.
    ~LogReader() override;
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // Whether the serial port is closed a second after an empty log too (some windows do).
    bool stopCommWhenEmpty = true;
    std::function<void(Result)> onFinished;
    std::function<void(const Action&)> onAction;

    void start();
    LogWalk& walk() { return walk_; }
    // For Result::Error: what went wrong, for developers.
    const std::string& error() const { return error_; }

private:
    void handle(const Action& a);
    void request(const LogRequest& r);
    void finish(Result r);

    ExchangeDriver& driver_;
    LogWalk& walk_;
    std::string error_;
    bool finished_ = false;
};

}  // namespace bm
