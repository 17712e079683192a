#pragma once
// The reading of every measurement history: one log walk through the exchange cycle, the progress
// it shows, the empty-log message, the link closed after the walk, and the decoded records handed
// to the window and to whoever keeps them. What differs between the windows is a HistoryOptions
// record, not code.
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryRecord.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/LogReader.h"
#include "registry/Records.h"

namespace bm {

struct HistoryOptions {
    LogKind kind = LogKind::Vol;
    // The exchange options of this window: waits, link-check interval, plain or boxed messages,
    // the time-out text.
    ExchangeWindow window = ExchangeWindow::History;
    std::string caption;             // the window's caption, also the report's title
    bool stopCommWhenEmpty = false;  // the serial port is closed a second after an empty log too

    ExchangeOptions exchange() const { return ExchangeOptionsFor(window); }
};
HistoryOptions HistoryOptionsFor(LogKind kind);

// Points read per record of a cell-type log for this group; nullopt for logs read whole.
std::optional<std::int32_t> HistoryPointsRead(LogKind kind, const TBatGroupRecord& group);

inline constexpr const char* kNoRecordsText = "无可显示的记录";

// The shared progress window's state as the reading wants it.
struct HistoryProgress {
    int maximum = 0;
    int position = 0;
    bool visible = false;
};

// Where the records of every complete walk go (the history store): kind, TS_ID, BatGroupID and
// the records that carry a real date. Unset: they are kept nowhere.
using HistorySink = std::function<void(LogKind, int tsId, int groupId, const std::vector<TimedHistoryRecord>&)>;
HistorySink& historySink();

class HistoryReader : public QObject {
    Q_OBJECT
public:
    using Result = LogReader::Result;

    // The driver should run options.exchange(); its onAction is taken over.
    HistoryReader(ExchangeDriver& driver, const TBatGroupRecord& group, HistoryOptions options,
                  const TRegProfile& profile, QObject* parent = nullptr);
    ~HistoryReader() override;

    std::function<void(const HistoryProgress&)> onProgress;
    std::function<void(Result)> onFinished;
    std::function<void(const Action&)> onAction;
    // Defaults to historySink() at construction.
    HistorySink sink;

    void start();
    bool running() const { return running_; }
    const HistoryOptions& options() const { return options_; }
    const LogWalk& walk() const { return *walk_; }
    // The decoded records of a complete walk, in walk order (measurement logs; the month, event
    // and alarm records are decoded from walk().RecWords).
    const std::vector<HistoryRecord>& records() const { return records_; }
    // The records of a complete walk that name a real date, as the store keeps them.
    std::vector<TimedHistoryRecord> timedRecords() const;
    const std::string& error() const { return reader_->error(); }

private:
    void handle(const Action& a);
    void finished(Result r);
    void progress();
    void newWalk();

    ExchangeDriver& driver_;
    TBatGroupRecord group_;
    HistoryOptions options_;
    TLogArea area_;
    std::optional<std::int32_t> points_;
    std::unique_ptr<LogWalk> walk_;
    std::unique_ptr<LogReader> reader_;
    std::vector<HistoryRecord> records_;
    HistoryProgress progress_;
    bool running_ = false;
};

}  // namespace bm
