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
HistoryOptions historyOptionsFor(LogKind kind);

// Points read per record of a cell-type log for this group; nullopt for logs read whole.
std::optional<std::int32_t> historyPointsRead(LogKind kind, const TBatGroupRecord& group);

inline constexpr const char* kNoRecordsText = "无可显示的记录";

// The shared progress window's state as the reading wants it.
using HistoryProgress = ConversationProgress;

// Where the records of every complete walk go (the history store): kind, TS_ID, BatGroupID and
// the records that carry a real date. Unset: they are kept nowhere.
using HistorySink = std::function<void(LogKind, int tsId, int groupId, const std::vector<TimedHistoryRecord>&)>;
HistorySink& historySink();

// One history read as a conversation, without any I/O: the walk's steps plus the progress, the
// empty-log message and the decoded records.
class HistoryConversation : public Conversation {
public:
    using Result = LogConversation::Result;

    HistoryConversation(const LinkTarget& target, const TBatGroupRecord& group, HistoryOptions options,
                        const TRegProfile& profile);

    Steps start();
    Steps onAction(const Action& a) override;
    ConversationProgress progress() const override { return progress_; }

    bool running() const { return running_; }
    const HistoryOptions& options() const { return options_; }
    const TBatGroupRecord& group() const { return group_; }
    const LogWalk& walk() const { return *walk_; }
    const std::vector<HistoryRecord>& records() const { return records_; }
    std::vector<TimedHistoryRecord> timedRecords() const;
    const std::string& error() const;

private:
    Steps finished(Steps out);

    const LinkTarget& target_;
    TBatGroupRecord group_;
    HistoryOptions options_;
    TLogArea area_;
    std::optional<std::int32_t> points_;
    std::unique_ptr<LogWalk> walk_;
    std::unique_ptr<LogConversation> log_;
    std::vector<HistoryRecord> records_;
    HistoryProgress progress_;
    bool running_ = false;
};

class HistoryReader : public QObject {
    Q_OBJECT
public:
    using Result = LogReader::Result;

    // The driver should run options.exchange().
    HistoryReader(ExchangeDriver& driver, const TBatGroupRecord& group, HistoryOptions options,
                  const TRegProfile& profile, QObject* parent = nullptr);
    ~HistoryReader() override;

    // Defaults to historySink() at construction.
    HistorySink sink;

    void start() { runner_.carryOut(conversation_.start()); }
    bool running() const { return conversation_.running(); }
    const HistoryOptions& options() const { return conversation_.options(); }
    const LogWalk& walk() const { return conversation_.walk(); }
    // The decoded records of a complete walk, in walk order (measurement logs; the month, event
    // and alarm records are decoded from walk().RecWords).
    const std::vector<HistoryRecord>& records() const { return conversation_.records(); }
    // The records of a complete walk that name a real date, as the store keeps them.
    std::vector<TimedHistoryRecord> timedRecords() const { return conversation_.timedRecords(); }
    const std::string& error() const { return conversation_.error(); }
    ConversationRunner& runner() { return runner_; }

signals:
    void acted(const bm::Action& a);  // every action, before the walk's steps for it
    void progressed(const bm::HistoryProgress& p);
    void finished(bm::HistoryReader::Result r);

private:
    HistoryConversation conversation_;
    ConversationRunner runner_;
};

}  // namespace bm
