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
ExchangeWindow CapExchangeWindow(int equipmentType);

// Where each big record read in full goes (the history store): TS_ID, BatGroupID and the record
// when its start names a real date. Unset: kept nowhere.
using CapSink = std::function<void(int tsId, int groupId, const std::vector<TimedRecordJson>&)>;
CapSink& capSink();

class CapReader : public QObject {
    Q_OBJECT
public:
    enum class Result { PageReady, Empty, OutOfRange, BadAddress, Failed, GaveUp, Error };

    // The driver's onAction is taken over, and given back when the reader goes; the driver must
    // outlive the reader.
    CapReader(ExchangeDriver& driver, const TBatGroupRecord& group, const CapLayout& layout, QObject* parent = nullptr);
    ~CapReader() override;
    CapReader(const CapReader&) = delete;
    CapReader& operator=(const CapReader&) = delete;

    std::function<void(const HistoryProgress&)> onProgress;
    // Once per read: the page it filled (PageReady) or the page it stopped on.
    std::function<void(Result, int page)> onFinished;
    std::function<void(const Action&)> onAction;
    CapSink sink;  // defaults to capSink() at construction

    // The log head and the first big record.
    void start();
    // The second big record; false when there is nothing to ask (asked before, or a read runs).
    bool readSecond();
    void backToFirst() { walk_->backToFirst(); }

    bool running() const { return running_; }
    const CapRecordWalk& walk() const { return *walk_; }
    const std::string& error() const { return error_; }

private:
    void handle(const Action& a);
    void step(const CapStep& s);
    void finish(Result r, int page);
    void progress();
    void resetProgress();

    ExchangeDriver& driver_;
    TBatGroupRecord group_;
    CapLayout layout_;
    std::unique_ptr<CapRecordWalk> walk_;
    HistoryProgress progress_;
    std::string error_;
    bool running_ = false;
};

}  // namespace bm
