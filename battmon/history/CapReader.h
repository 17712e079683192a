#pragma once
// The reading of the capacity log on the exchange cycle: the first big record when the window
// shows, the second on the first "下一页". The walk (CapRecordWalk) decides every request; this
// sends them, steps the progress, shows the walk's messages and ends the conversation.
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryReader.h"
#include "records/CapWalk.h"
#include "records/RecordCopies.h"

namespace bm {

// The exchange options of the two forms: the column-wise one checks its link every 2 s.
ExchangeWindow capExchangeWindow(int equipmentType);

// Where each big record read in full goes (the history store): TS_ID, BatGroupID and the record
// when its start names a real date. Unset: kept nowhere.
using CapSink = std::function<void(int tsId, int groupId, const std::vector<TimedRecordJson>&)>;
CapSink& capSink();

// The capacity read as a conversation, without any I/O: the walk's steps, the progress and the
// walk's messages.
class CapConversation : public Conversation {
public:
    enum class Result { PageReady, Empty, OutOfRange, BadAddress, Failed, GaveUp, Error };

    CapConversation(const LinkTarget& target, const TBatGroupRecord& group, const CapLayout& layout);

    // The log head and the first big record.
    Steps start();
    // The second big record; nothing when there is nothing to ask (asked before, or a read runs).
    Steps readSecond();
    Steps backToFirst()
    {
        walk_->backToFirst();
        return stepsOf(walk_->takeSaid());
    }
    Steps onAction(const Action& a) override;
    ConversationProgress progress() const override { return progress_; }

    bool running() const { return running_; }
    const CapRecordWalk& walk() const { return *walk_; }
    const std::string& error() const { return error_; }
    // The page the last read filled or stopped on.
    int page() const { return page_; }

private:
    Steps step(const CapStep& s);
    Steps finish(Steps out, Result r, int page);
    Step resetProgress();

    const LinkTarget& target_;
    TBatGroupRecord group_;
    CapLayout layout_;
    std::unique_ptr<CapRecordWalk> walk_;
    HistoryProgress progress_;
    std::string error_;
    int page_ = 0;
    bool running_ = false;
};

class CapReader : public QObject {
    Q_OBJECT
public:
    using Result = CapConversation::Result;

    // The driver must outlive the reader.
    CapReader(ExchangeDriver& driver, const TBatGroupRecord& group, const CapLayout& layout, QObject* parent = nullptr);

    CapSink sink;  // defaults to capSink() at construction

    // The log head and the first big record.
    void start() { runner_.carryOut(conversation_.start()); }
    // The second big record; false when there is nothing to ask (asked before, or a read runs).
    bool readSecond();
    void backToFirst() { runner_.carryOut(conversation_.backToFirst()); }

    bool running() const { return conversation_.running(); }
    const CapRecordWalk& walk() const { return conversation_.walk(); }
    const std::string& error() const { return conversation_.error(); }
    ConversationRunner& runner() { return runner_; }

signals:
    void acted(const bm::Action& a);  // every action, before the walk's steps for it
    void progressed(const bm::HistoryProgress& p);
    // Once per read: the page it filled (PageReady) or the page it stopped on.
    void finished(bm::CapReader::Result r, int page);

private:
    CapConversation conversation_;
    ConversationRunner runner_;
};

}  // namespace bm
