#include "desk/DeskSource.h"

#include "platform/Ini.h"
#include "platform/OperationLogs.h"
#include "publish/MqttClient.h"
#include "publish/MqttPayloads.h"
#include "publish/MqttSettings.h"

namespace bm {

namespace {

constexpr int kIgnoredLinesPerMinute = 10;
constexpr int kMinStaleSeconds = 10;
constexpr int kMaxStaleSeconds = 86400;

// A topic for a log line: control bytes as \xHH, at most 200 bytes, never cut inside a character.
std::string LogTopic(const std::string& topic)
{
    std::string out;
    for (char c : topic) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
        if (out.size() >= 200) break;
    }
    if (out.size() >= 200) {
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        out += "...";
    }
    return out;
}

}  // namespace

DeskSource::DeskSource(DeskOptions options, std::unique_ptr<publish::MqttClient> client, QObject* parent)
    : DeskFeed(parent), options_(std::move(options)), client_(std::move(client)), states_(options_.staleAfter)
{
    elapsed_.start();
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &DeskSource::Expire);
    // A poller publishes its groups one after another: their notes go into one line.
    notes_.setSingleShot(true);
    notes_.setInterval(1000);
    connect(&notes_, &QTimer::timeout, this, &DeskSource::WriteNotes);
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &DeskSource::settle);
    statusTimer_.setInterval(1000);
    connect(&statusTimer_, &QTimer::timeout, this, &DeskSource::ShowStatus);
    if (client_) {
        connect(client_.get(), &publish::MqttClient::connected, this, [this] {
            if (!everConnected_ && !settled_) settleTimer_.start(static_cast<int>(options_.settleAfterConnect.count()));
            everConnected_ = true;
            ShowStatus();
        });
        connect(client_.get(), &publish::MqttClient::problem, this, [this](const QString&) { ShowStatus(); });
    }
}

DeskSource::~DeskSource()
{
    WriteNotes();
    // A desk publishes nothing: a plain goodbye, no waiting.
    if (client_) client_->stop(std::nullopt, std::chrono::milliseconds(0));
}

DeskOptions DeskSource::OptionsFrom(const publish::MqttSettings& settings, const IniFile& ini,
                                    std::vector<std::string>* problems)
{
    DeskOptions o;
    o.prefix = settings.prefix;
    const int stale = ini.ReadInteger(publish::kMqttConfigSection, "stale", kDefaultStaleSeconds);
    if (stale < kMinStaleSeconds || stale > kMaxStaleSeconds) {
        if (problems)
            problems->push_back(std::string(publish::kMqttConfigFile) + " stale=" +
                                ini.ReadString(publish::kMqttConfigSection, "stale", "") + ": not " +
                                std::to_string(kMinStaleSeconds) + " to " + std::to_string(kMaxStaleSeconds) +
                                " seconds; " + std::to_string(kDefaultStaleSeconds) + " is used");
    } else {
        o.staleAfter = std::chrono::seconds(stale);
    }
    return o;
}

std::unique_ptr<DeskSource> DeskSource::FromSettings(const publish::MqttSettings& settings, const IniFile& ini)
{
    std::vector<std::string> problems = settings.problems;
    auto options = OptionsFrom(settings, ini, &problems);
    for (const auto& p : problems) WriteGlobalLog("Desk: " + p);
    const std::string why = settings.ConnectProblem();
    if (!why.empty()) {
        WriteGlobalLog("Desk: no broker to take the states from: " + why);
        auto source = std::make_unique<DeskSource>(std::move(options), nullptr);
        source->fixedStatus_ = QStringLiteral("MQTT设置有误");
        return source;
    }
    if (const std::string warning = settings.ConnectWarning(); !warning.empty()) WriteGlobalLog("Desk: " + warning);
    auto client = publish::MqttClientOptions::From(settings);
    // Our own client id: a desk must not take over a poller's session, nor one desk another's.
    client.clientId = "battmon-desk-" + publish::DefaultPollerId();
    return std::make_unique<DeskSource>(std::move(options), std::make_unique<publish::MqttClient>(std::move(client)));
}

void DeskSource::start()
{
    settleTimer_.start(static_cast<int>(options_.settleAtLatest.count()));
    statusTimer_.start();
    if (client_) {
        auto handler = [this](const publish::MqttMessage& m) { Receive(m.topic, m.payload, m.retain); };
        client_->subscribe(publish::JoinTopic(options_.prefix, "+/+/state"), 1, handler);
        client_->subscribe(publish::JoinTopic(options_.prefix, "pollers/+/status"), 1, handler);
        client_->start();
    }
    ShowStatus();
}

Millis DeskSource::now() const { return clock_ ? clock_() : Millis(elapsed_.elapsed()); }

void DeskSource::settle()
{
    if (settled_) return;
    settled_ = true;
    settleTimer_.stop();
    if (!everConnected_) WriteGlobalLog("Desk: no broker yet: every group is shown as not linked until its state comes");
    emit settledNow();
}

std::optional<PublishedState> DeskSource::stateOf(int tsId, int groupId) const
{
    return states_.Lookup(tsId, groupId, now());
}

void DeskSource::Receive(const std::string& topic, std::string_view payload, bool retained)
{
    const auto ref = publish::ParseTopic(options_.prefix, topic);
    if (!ref) {
        Ignore(topic, "not a topic of group states or poller statuses");
        return;
    }
    if (ref->kind == publish::TopicRef::Kind::State) {
        TakeState(ref->tsId, ref->groupId, payload, retained, topic);
    } else if (ref->kind == publish::TopicRef::Kind::Status) {
        std::string why;
        auto st = publish::DecodeStatus(payload, &why);
        if (!st) {
            Ignore(topic, why);
            return;
        }
        if (states_.PollerStatus(ref->pollerId, st->online, st->stations)) emit changed();
        if (!notes_.isActive()) notes_.start();
    } else {
        Ignore(topic, "events are not taken: the desk follows the states");
    }
}

void DeskSource::TakeState(int tsId, int groupId, std::string_view payload, bool retained, const std::string& topic)
{
    if (payload.empty()) {
        // The retained state was deleted on the broker.
        if (states_.Forget(tsId, groupId)) {
            WriteGlobalLog("Desk: the state of station " + std::to_string(tsId) + " group " + std::to_string(groupId) +
                           " was deleted on the broker: shown as not linked until it is published again");
            emit changed();
        }
        return;
    }
    std::string why;
    auto decoded = publish::DecodeState(payload, &why);
    if (!decoded) {
        Ignore(topic, why);
        return;
    }
    if (decoded->tsId != tsId || decoded->groupId != groupId) {
        Ignore(topic, "its payload is the state of station " + std::to_string(decoded->tsId) + " group " +
                          std::to_string(decoded->groupId));
        return;
    }
    DeskGroupState s;
    s.tsId = tsId;
    s.groupId = groupId;
    s.station = std::move(decoded->station);
    s.group = std::move(decoded->group);
    s.linked = decoded->linked;
    s.alarmWord = decoded->alarmWord;
    s.collectTime = std::move(decoded->collectTime);
    s.retained = retained;
    if (states_.Take(std::move(s), now())) emit changed();
    if (!expiry_.isActive()) ArmExpiry();
    if (!notes_.isActive()) notes_.start();
}

void DeskSource::Ignore(const std::string& topic, const std::string& why)
{
    ++ignored_;
    const Millis t = now();
    if (t - ignoreWindowStart_ >= Millis(60000)) {
        if (ignoreSuppressed_ > 0)
            WriteGlobalLog("Desk: " + std::to_string(ignoreSuppressed_) + " more messages ignored in the last minute");
        ignoreWindowStart_ = t;
        ignoreLinesInWindow_ = 0;
        ignoreSuppressed_ = 0;
    }
    if (ignoreLinesInWindow_ >= kIgnoredLinesPerMinute) {
        ++ignoreSuppressed_;
        return;
    }
    ++ignoreLinesInWindow_;
    WriteGlobalLog("Desk: ignored a message on \"" + LogTopic(topic) + "\": " + why);
}

void DeskSource::Expire()
{
    if (states_.Expire(now())) {
        WriteNotes();
        emit changed();
    }
    ArmExpiry();
}

void DeskSource::ArmExpiry()
{
    const auto next = states_.nextDeadline();
    if (!next) {
        expiry_.stop();
        return;
    }
    // A little after the bound, so the state is past it when the timer fires.
    expiry_.start(static_cast<int>(std::max<Millis::rep>(0, (*next - now()).count()) + 50));
}

void DeskSource::WriteNotes()
{
    for (const auto& line : states_.TakeNotes()) WriteGlobalLog(line);
}

void DeskSource::ShowStatus()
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
    if (text == statusText_) return;
    statusText_ = text;
    emit status(text);
}

}  // namespace bm
