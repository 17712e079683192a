#include "history/HistoryReader.h"

#include "platform/Dialogs.h"
#include "records/LogRecords.h"

namespace bm {

HistoryOptions HistoryOptionsFor(LogKind kind)
{
    switch (kind) {
    case LogKind::Vol: return {kind, ExchangeWindow::History, "单体电压历史记录", false};
    case LogKind::Rst: return {kind, ExchangeWindow::SingleRSTHistory, "单体内阻历史记录", false};
    case LogKind::GroupVI: return {kind, ExchangeWindow::GroupVolCurrentHistory, "组压电流历史记录", false};
    case LogKind::Tmpr: return {kind, ExchangeWindow::TmprHistory, "电池温度历史", true};
    case LogKind::Inter: return {kind, ExchangeWindow::IntercellHistory, "连接条电阻历史", true};
    case LogKind::Month: return {kind, ExchangeWindow::MonthReport, "月分析报告", true};
    case LogKind::Event: return {kind, ExchangeWindow::EventOrder, "事件顺序记录", false};
    case LogKind::Alarm: return {kind, ExchangeWindow::AlarmRecord, "报警记录", false};
    }
    return {};
}

std::optional<std::int32_t> HistoryPointsRead(LogKind kind, const TBatGroupRecord& group)
{
    switch (kind) {
    case LogKind::Vol:
    case LogKind::Rst: return PointsRead(kind, group.EquiType, std::max(0, group.BatCount));
    case LogKind::Tmpr: return PointsRead(kind, group.EquiType, std::max(0, group.BatTemperatureCount));
    case LogKind::Inter: return PointsRead(kind, group.EquiType, std::max(0, group.TieBarRSTCount));
    default: return std::nullopt;
    }
}

HistorySink& historySink()
{
    static HistorySink sink;
    return sink;
}

HistoryReader::HistoryReader(ExchangeDriver& driver, const TBatGroupRecord& group, HistoryOptions options,
                             const TRegProfile& profile, QObject* parent)
    : QObject(parent), sink(historySink()), driver_(driver), group_(group), options_(std::move(options)),
      area_(LogAreaOf(profile, options_.kind)), points_(HistoryPointsRead(options_.kind, group_))
{
    newWalk();
}

// The bad-address message hides the progress window.
void HistoryReader::newWalk()
{
    walk_ = std::make_unique<LogWalk>(area_, points_, [this] {
        progress_.visible = false;
        progress();
    });
}

HistoryReader::~HistoryReader() = default;

void HistoryReader::start()
{
    newWalk();
    reader_ = std::make_unique<LogReader>(driver_, *walk_);
    reader_->stopCommWhenEmpty = options_.stopCommWhenEmpty;
    reader_->onAction = [this](const Action& a) { handle(a); };
    reader_->onFinished = [this](Result r) { finished(r); };
    records_.clear();
    progress_ = {walk_->area().Capacity, 0, false};
    progress();
    running_ = true;
    reader_->start();
}

void HistoryReader::progress()
{
    if (onProgress) onProgress(progress_);
}

void HistoryReader::handle(const Action& a)
{
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        progress_.visible = true;
        progress_.position = std::min(progress_.position + 1, progress_.maximum);
        progress();
    } else if (std::holds_alternative<act::Retrying>(a)) {
        ++progress_.maximum;
        progress();
    }
    if (onAction) onAction(a);
}

std::vector<TimedHistoryRecord> HistoryReader::timedRecords() const
{
    if (IsMeasurementLog(options_.kind)) return TimedRecords(records_);
    std::vector<TimedHistoryRecord> out;
    for (auto& r : TimedLogRecords(options_.kind, group_.EquiType, walk_->RecWords)) out.push_back({r.time, r.record, r.stamp});
    return out;
}

void HistoryReader::finished(Result r)
{
    running_ = false;
    progress_.visible = false;
    progress();
    if (r == Result::Empty) ShowInfo("提示", kNoRecordsText);
    if (r == Result::Complete) {
        records_ = DecodeHistoryRecords(options_.kind, walk_->RecWords);
        if (sink) sink(options_.kind, group_.TS_ID, group_.BatGroupID, timedRecords());
    }
    if (onFinished) onFinished(r);
}

}  // namespace bm
