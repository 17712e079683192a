/*
 * Judges each broker message and passes what holds up to states_, which stateOf reads back for the
 * window. receive sorts messages by topic into takeState and takeStatus; both emit changed() when
 * what the desk shows differs, then see to the expiry timer and the notes. The rest runs on
 * timers: expire ages what is held, settle releases the first sweep, writeNotes and
 * writeSuppressed write log lines that were put off, and showStatus follows the connection. Ages
 * are reckoned from now(), so one clock must serve a source for its whole life.
 */
#include "desk/DeskSource.h"

#include "platform/Ini.h"
#include "platform/OperationLogs.h"
#include "publish/MqttClient.h"
#include "publish/MqttPayloads.h"
#include "publish/MqttSettings.h"

namespace bm {

namespace {

// Both ends are accepted: 10 and 86400 pass, 9 and 86401 fall back to the default. The upper end
// also keeps the wait in armExpiry, at most 86,400,050 ms, inside an int.
constexpr int kMinStaleSeconds = 10;
constexpr int kMaxStaleSeconds = 86400;
// A poller id longer than a topic level a poller makes (TopicLevel) is none of ours.
constexpr std::size_t kMaxPollerIdBytes = 64;

}  // namespace

// Members are initialised in declaration order, so options_ is filled before states_ reads
// staleAfter from it; the parameter itself has been moved from by then.
DeskSource::DeskSource(DeskOptions options, std::unique_ptr<publish::MqttClient> client, QObject* parent)
    : DeskFeed(parent), options_(std::move(options)), client_(std::move(client)), states_(options_.staleAfter),
      budget_("Desk: ", kBrokerLogBurst, kBrokerLogPerLine)
{
    elapsed_.start();
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &DeskSource::expire);
    // A poller publishes its groups one after another: their notes go into one line.
    notes_.setSingleShot(true);
    notes_.setInterval(1000);
    connect(&notes_, &QTimer::timeout, this, &DeskSource::writeNotes);
    suppressed_.setSingleShot(true);
    connect(&suppressed_, &QTimer::timeout, this, &DeskSource::writeSuppressed);
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &DeskSource::settle);
    statusTimer_.setInterval(1000);
    connect(&statusTimer_, &QTimer::timeout, this, &DeskSource::showStatus);
    if (client_) {
        // The first connection replaces the long bound set in start() by the short wait: connected
        // after 3 s, the desk settles at about 5 s rather than 10. A reconnection leaves the timer
        // alone.
        connect(client_.get(), &publish::MqttClient::connected, this, [this] {
            if (!everConnected_ && !settled_) settleTimer_.start(static_cast<int>(options_.settleAfterConnect.count()));
            everConnected_ = true;
            showStatus();
        });
        connect(client_.get(), &publish::MqttClient::problem, this, [this](const QString&) { showStatus(); });
    }
}

DeskSource::~DeskSource()
{
    // Notes go first: they pass through the budget, and those it refuses must be in the count that
    // flush() gives next.
    writeNotes();
    if (auto line = budget_.flush()) WriteGlobalLog(*line);
    // A desk publishes nothing: a plain goodbye, no waiting.
    if (client_) client_->stop(std::nullopt, std::chrono::milliseconds(0));
}

// `problems` may be null; a bad value is then replaced silently. The fallback is the initial value
// of DeskOptions::staleAfter, which must stay equal to the kDefaultStaleSeconds named in the
// message.
DeskOptions DeskSource::optionsFrom(const publish::MqttSettings& settings, const IniFile& ini,
                                    std::vector<std::string>* problems)
{
    DeskOptions o;
    o.prefix = settings.prefix;
    const int stale = ini.readInteger(publish::kMqttConfigSection, "stale", kDefaultStaleSeconds);
    if (stale < kMinStaleSeconds || stale > kMaxStaleSeconds) {
        if (problems)
            problems->push_back(std::string(publish::kMqttConfigFile) + " stale=" +
                                ini.readString(publish::kMqttConfigSection, "stale", "") + ": not " +
                                std::to_string(kMinStaleSeconds) + " to " + std::to_string(kMaxStaleSeconds) +
                                " seconds; " + std::to_string(kDefaultStaleSeconds) + " is used");
    } else {
        o.staleAfter = std::chrono::seconds(stale);
    }
    o.trustedPollers.insert(settings.pollers.begin(), settings.pollers.end());
    return o;
}

std::unique_ptr<DeskSource> DeskSource::fromSettings(const publish::MqttSettings& settings, const IniFile& ini)
{
    std::vector<std::string> problems = settings.problems;
    auto options = optionsFrom(settings, ini, &problems);
    // These lines come from the local settings, not from the broker, so they do not draw on the
    // budget.
    for (const auto& p : problems) WriteGlobalLog("Desk: " + p);
    const std::string why = settings.connectProblem();
    if (!why.empty()) {
        WriteGlobalLog("Desk: no broker to take the states from: " + why);
        auto source = std::make_unique<DeskSource>(std::move(options), nullptr);
        // showStatus puts this text before anything else, so it stays up for the life of the
        // source.
        source->fixedStatus_ = QStringLiteral("MQTT设置有误");
        return source;
    }
    if (const std::string warning = settings.connectWarning(); !warning.empty()) WriteGlobalLog("Desk: " + warning);
    auto client = publish::MqttClientOptions::from(settings);
    // Our own client id: a desk must not take over a poller's session, nor one desk another's.
    client.clientId = "battmon-desk-" + publish::defaultPollerId();
    return std::make_unique<DeskSource>(std::move(options), std::make_unique<publish::MqttClient>(std::move(client)));
}

void DeskSource::start()
{
    // Started before the client, so that a connection made at once shortens this wait; in the
    // other order the long bound would overwrite the short one.
    settleTimer_.start(static_cast<int>(options_.settleAtLatest.count()));
    statusTimer_.start();
    if (client_) {
        auto handler = [this](const publish::MqttMessage& m) { receive(m.topic, m.payload, m.retain); };
        client_->subscribe(publish::joinTopic(options_.prefix, "+/+/state"), 1, handler);
        client_->subscribe(publish::joinTopic(options_.prefix, "pollers/+/status"), 1, handler);
        client_->start();
    }
    showStatus();
}

Millis DeskSource::now() const { return clock_ ? clock_() : Millis(elapsed_.elapsed()); }

void DeskSource::settle()
{
    // Makes a second call harmless: settledNow is emitted once in the life of a source.
    if (settled_) return;
    settled_ = true;
    settleTimer_.stop();
    if (!everConnected_) WriteGlobalLog("Desk: no broker yet: every group is shown as not linked until its state comes");
    emit settledNow();
}

std::optional<PublishedState> DeskSource::stateOf(int tsId, int groupId) const
{
    // The age is checked at the moment of asking, so a state past the bound is withheld even if
    // the expiry timer has not fired yet.
    return states_.lookup(tsId, groupId, now());
}

void DeskSource::setRegistry(const std::vector<std::pair<int, int>>& groups)
{
    states_.setRegistry(std::set<DeskStates::Key>(groups.begin(), groups.end()));
}

void DeskSource::receive(const std::string& topic, std::string_view payload, bool retained)
{
    const auto ref = publish::parseTopic(options_.prefix, topic);
    if (!ref) {
        ignore(topic, "not a topic of group states or poller statuses");
        return;
    }
    if (ref->kind == publish::TopicRef::Kind::State)
        takeState(ref->tsId, ref->groupId, payload, retained, topic);
    else if (ref->kind == publish::TopicRef::Kind::Status)
        takeStatus(ref->pollerId, payload, topic);
    else
        ignore(topic, "events are not taken: the desk follows the states");
}

std::string DeskSource::distrustReason(const std::string& pollerId) const
{
    // Length is judged before the trust list, so an id of 65 bytes is refused even where any
    // poller is trusted. Without a list, an empty id passes.
    if (pollerId.size() > kMaxPollerIdBytes)
        return "its poller id is longer than " + std::to_string(kMaxPollerIdBytes) + " bytes";
    if (options_.trustedPollers.empty() || options_.trustedPollers.count(pollerId)) return {};
    if (pollerId.empty()) return "it names no poller, and pollers= of Mqtt.ini trusts only some";
    return "poller \"" + logSafe(pollerId, kMaxPollerIdBytes) + "\" is not in pollers= of Mqtt.ini";
}

void DeskSource::takeStatus(const std::string& pollerId, std::string_view payload, const std::string& topic)
{
    // The id comes from the topic, so a poller not trusted is turned away before its payload is
    // decoded.
    if (const auto why = distrustReason(pollerId); !why.empty()) {
        ignore(topic, why);
        return;
    }
    std::string why;
    auto st = publish::decodeStatus(payload, &why);
    if (!st) {
        ignore(topic, why);
        return;
    }
    // With a trust list the payload must name the same poller as the topic. Without one the
    // topic's id counts and the payload's is disregarded.
    if (!options_.trustedPollers.empty() && st->pollerId != pollerId) {
        ignore(topic, "its payload is the status of poller \"" + st->pollerId + "\"");
        return;
    }
    if (states_.PollerStatus(pollerId, st->online, st->stations, now())) emit changed();
    // A running timer is left alone: a new deadline is now plus staleAfter and cannot precede
    // those already waiting. With 300 s, a state taken at 0 and renewed at 200 lets the timer fire
    // at 300.05; expire then finds nothing due and arms it for 500.05.
    if (!expiry_.isActive()) armExpiry();
    scheduleNotes();
}

void DeskSource::takeState(int tsId, int groupId, std::string_view payload, bool retained, const std::string& topic)
{
    const std::string group = "station " + std::to_string(tsId) + " group " + std::to_string(groupId);
    if (payload.empty()) {
        // The retained state was deleted on the broker, by whoever may publish there.
        if (!options_.trustedPollers.empty()) {
            ignore(topic, "an empty message (a deleted state) names no poller: the state held is kept");
            return;
        }
        const bool held = states_.forget(tsId, groupId);
        Log("Desk: the state of " + group + " was deleted on the broker" +
            (held ? ": shown as not linked until it is published again" : " (none was held)"));
        if (held) emit changed();
        return;
    }
    std::string why;
    auto decoded = publish::decodeState(payload, &why);
    if (!decoded) {
        ignore(topic, why);
        return;
    }
    if (decoded->tsId != tsId || decoded->groupId != groupId) {
        ignore(topic, "its payload is the state of station " + std::to_string(decoded->tsId) + " group " +
                          std::to_string(decoded->groupId));
        return;
    }
    // A state's topic carries no poller id, so this check has to wait for the decoded payload, and
    // must come before pollerId is moved out below.
    if (const auto distrust = distrustReason(decoded->pollerId); !distrust.empty()) {
        ignore(topic, distrust);
        return;
    }
    DeskGroupState s;
    s.tsId = tsId;
    s.groupId = groupId;
    s.station = std::move(decoded->station);
    s.group = std::move(decoded->group);
    s.poller = std::move(decoded->pollerId);
    s.linked = decoded->linked;
    s.alarmWord = decoded->alarmWord;
    s.collectTime = std::move(decoded->collectTime);
    s.retained = retained;
    if (states_.take(std::move(s), now())) emit changed();
    if (!expiry_.isActive()) armExpiry();
    scheduleNotes();
}

void DeskSource::ignore(const std::string& topic, const std::string& why)
{
    // Counts the message even when the budget holds back its line.
    ++ignored_;
    Log("Desk: ignored a message on \"" + logSafe(topic, 200) + "\": " + why);
}

void DeskSource::Log(const std::string& line)
{
    // The whole line is escaped here, which covers payload parts that callers put in raw, such as
    // the poller id in takeStatus.
    for (const auto& l : budget_.offer(logSafe(line, kBrokerLogLineBytes), now())) WriteGlobalLog(l);
    // Arms the timer that tells the count later, should no further line come to bring it out.
    writeSuppressed();
}

void DeskSource::writeSuppressed()
{
    if (auto line = budget_.summary(now())) WriteGlobalLog(*line);
    const auto next = budget_.nextDeadline();
    if (!next) {
        suppressed_.stop();
        return;
    }
    // The extra 50 ms put the firing past the deadline: 1200 ms off gives 1250. A deadline already
    // past is clamped to 0 first.
    if (!suppressed_.isActive())
        suppressed_.start(static_cast<int>(std::max<Millis::rep>(0, (*next - now()).count()) + 50));
}

void DeskSource::expire()
{
    if (states_.expire(now())) emit changed();
    scheduleNotes();
    // Unconditional, as the timer is single-shot and states renewed since it was armed have later
    // deadlines.
    armExpiry();
}

void DeskSource::armExpiry()
{
    const auto next = states_.nextDeadline();
    if (!next) {
        expiry_.stop();
        return;
    }
    // A little after the bound, so the state is past it when the timer fires.
    expiry_.start(static_cast<int>(std::max<Millis::rep>(0, (*next - now()).count()) + 50));
}

void DeskSource::scheduleNotes()
{
    if (!states_.hasNotes()) return;
    // The first note starts both the one-second timer and the 30 s count. Further notes push the
    // timer back until 30 s have gone; then it is left to run out, so a steady stream cannot hold
    // the lines back for good.
    if (!notes_.isActive()) {
        notesSince_.start();
        notes_.start();
    } else if (notesSince_.elapsed() < 30000) {
        notes_.start();
    }
}

void DeskSource::writeNotes()
{
    notes_.stop();
    for (const auto& line : states_.takeNotes()) Log(line);
}

// Runs each second as well as on the client's two signals, so a lost connection shows even when
// neither reports it.
void DeskSource::showStatus()
{
    QString text = fixedStatus_;
    if (text.isEmpty()) {
        if (!client_)
            text = QString();
        else if (client_->isConnected())
            text = QStringLiteral("代理已连接");
        else
            text = everConnected_ ? QStringLiteral("代理连接中断") : QStringLiteral("正在连接代理...");
    }
    // Keeps the polling quiet: status() is emitted when the text changes.
    if (text == statusText_) return;
    statusText_ = text;
    emit status(text);
}

}  // namespace bm
