/*
 * Reads one log of a battery group and decodes it. HistoryConversation wraps a LogConversation
 * over a LogWalk, adding progress, the empty-log notice and the decoding of a complete read.
 * HistoryReader carries the steps out through its runner and gives complete results to the sink
 * before emitting finished. start() has to come first, since it creates the inner conversation
 * that handles actions.
 */
#include "history/HistoryReader.h"

#include <algorithm>

#include "records/LogRecords.h"

namespace bm {

HistoryOptions historyOptionsFor(LogKind kind)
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

// The count depends on what the log measures: batteries for Vol and Rst, temperature points for
// Tmpr, tie bars for Inter. Negative counts become 0, and the remaining kinds have no point count,
// which is nullopt rather than 0.
std::optional<std::int32_t> historyPointsRead(LogKind kind, const TBatGroupRecord& group)
{
    switch (kind) {
    case LogKind::Vol:
    case LogKind::Rst: return pointsRead(kind, group.EquiType, std::max(0, group.BatCount));
    case LogKind::Tmpr: return pointsRead(kind, group.EquiType, std::max(0, group.BatTemperatureCount));
    case LogKind::Inter: return pointsRead(kind, group.EquiType, std::max(0, group.TieBarRSTCount));
    default: return std::nullopt;
    }
}

HistorySink& historySink()
{
    static HistorySink sink;
    return sink;
}

// The kind is read from options_ because the parameter has already been moved from.
HistoryConversation::HistoryConversation(const LinkTarget& target, const TBatGroupRecord& group,
                                         HistoryOptions options, const TRegProfile& profile)
    : target_(target), group_(group), options_(std::move(options)), area_(logAreaOf(profile, options_.kind)),
      points_(historyPointsRead(options_.kind, group_)), walk_(std::make_unique<LogWalk>(area_, points_))
{
}

Steps HistoryConversation::start()
{
    walk_ = std::make_unique<LogWalk>(area_, points_);
    // Built after walk_ is replaced, because it works on that very object; the reverse order would
    // tie it to the walk just destroyed.
    log_ = std::make_unique<LogConversation>(target_, *walk_);
    log_->stopCommWhenEmpty = options_.stopCommWhenEmpty;
    // Results of an earlier read go now, so a read that fails leaves no old records behind.
    records_.clear();
    progress_ = {walk_->area().Capacity, 0, false};
    running_ = true;
    Steps out{step::Progress{}};
    for (Step& s : log_->start()) out.push_back(std::move(s));
    return out;
}

const std::string& HistoryConversation::error() const
{
    // The return is a reference, so the empty text used before start() needs static lifetime.
    static const std::string none;
    return log_ ? log_->error() : none;
}

// Counts progress itself, then lets the inner conversation answer. Steps that close with Finished
// are rerouted through finished(), so that the window's own steps get in before the end is
// reported.
Steps HistoryConversation::onAction(const Action& a)
{
    Steps out;
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        progress_.visible = true;
        // Stops at the total; a retry below raises the total instead, so 5 of 20 becomes 5 of 21.
        progress_.done = std::min(progress_.done + 1, progress_.total);
        out.push_back(step::Progress{});
    } else if (std::holds_alternative<act::Retrying>(a)) {
        ++progress_.total;
        out.push_back(step::Progress{});
    }
    if (!log_) return out;
    Steps walked = log_->onAction(a);
    if (!walked.empty() && std::holds_alternative<step::Finished>(walked.back())) return finished(std::move(walked));
    for (Step& s : walked) out.push_back(std::move(s));
    return out;
}

// The walk's steps that end it: the bad-address message hides the progress window before the
// conversation ends; then the window hides it again and says an empty log.
Steps HistoryConversation::finished(Steps out)
{
    const auto r = static_cast<Result>(std::get<step::Finished>(out.back()).result);
    // Finished is taken off and put back as the last step, after the progress and notice steps and
    // the decoding.
    out.pop_back();
    if (r == Result::BadAddress) {
        progress_.visible = false;
        // The hiding step goes just before End, behind any message the walk gave; without an End
        // it goes to the back.
        const auto end = std::find_if(out.begin(), out.end(), [](const Step& s) { return std::holds_alternative<step::End>(s); });
        out.insert(end, step::Progress{});
    }
    running_ = false;
    progress_.visible = false;
    out.push_back(step::Progress{});
    if (r == Result::Empty) out.push_back(step::Notify{{"提示", kNoRecordsText, DlgIcon::Information}});
    // Decoded before Finished is carried out, so timedRecords() is ready when the runner reports.
    // Any other result leaves records_ empty.
    if (r == Result::Complete) records_ = decodeHistoryRecords(options_.kind, walk_->RecWords);
    out.push_back(step::Finished{static_cast<int>(r)});
    return out;
}

// Measurement logs use the records decoded by finished(); the other kinds are decoded here from
// the walk's raw words, which also takes the equipment type. Call it after a complete read and
// before the next start(), which replaces both sources.
std::vector<TimedHistoryRecord> HistoryConversation::timedRecords() const
{
    if (isMeasurementLog(options_.kind)) return timedRecordsOf(records_);
    std::vector<TimedHistoryRecord> out;
    for (auto& r : timedLogRecords(options_.kind, group_.EquiType, walk_->RecWords)) out.push_back({r.time, r.record, r.stamp});
    return out;
}

// The sink is copied from historySink() at construction, so replacing the shared one later does
// not affect this reader.
HistoryReader::HistoryReader(ExchangeDriver& driver, const TBatGroupRecord& group, HistoryOptions options,
                             const TRegProfile& profile, QObject* parent)
    : QObject(parent), sink(historySink()), conversation_(driver.engine().target(), group, std::move(options), profile),
      runner_(driver, conversation_)
{
    connect(&runner_, &ConversationRunner::acted, this, &HistoryReader::acted);
    connect(&runner_, &ConversationRunner::progressed, this, &HistoryReader::progressed);
    connect(&runner_, &ConversationRunner::finished, this, [this](int code) {
        const auto r = static_cast<Result>(code);
        // Only a complete read is kept, so a partial log never reaches the sink; finished is
        // emitted either way.
        if (r == Result::Complete && sink) {
            const TBatGroupRecord& g = conversation_.group();
            sink(conversation_.options().kind, g.TS_ID, g.BatGroupID, timedRecords());
        }
        emit finished(r);
    });
}

HistoryReader::~HistoryReader() = default;

}  // namespace bm
