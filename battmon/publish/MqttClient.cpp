/*
 * Keeps one broker connection going on a network thread and passes messages between it and the
 * thread that owns the object. publish() fills the outbox, and pumpLocked() hands messages to
 * libmosquitto while connected_ is set; onPublish() frees places and pumps again. run() connects,
 * turns the library's loop and waits between attempts, and connectionReady() brings subscriptions
 * and waiting messages to a new session. Received messages and problem texts travel the other way
 * as queued Qt calls. mutex_ guards the outbox, the subscriptions and the handed message ids; the
 * will and birth functions have no such guard, so they are set before start().
 */
#include "publish/MqttClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

#include "alerts/SecretBox.h"
#include "platform/OperationLogs.h"
#include "publish/MqttSettings.h"

namespace bm::publish {
namespace {

void initLibraryOnce()
{
    // Several clients may be built, even at once on different threads; call_once lets one of them
    // do the library's global set-up while the others wait for it.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Why a connection could not be made or was lost, from the library's code and errno.
std::string failureText(int rc, int err, const std::string& host)
{
    // Callers set errno to 0 before the library call, so a nonzero value here belongs to that
    // call; with 0 the library's own text is used.
    if (rc == MOSQ_ERR_ERRNO && err) return std::strerror(err);
    if (rc == MOSQ_ERR_EAI) return "host name \"" + host + "\" not found";
    if (rc == MOSQ_ERR_TLS) return "TLS failed (check cafile in Mqtt.ini and the broker's certificate and name)";
    return mosquitto_strerror(rc);
}

}  // namespace

// Every copy of the options holds its own password and wipes that one. The class declares copy
// operations and no move ones, so std::move on options still copies, and the source keeps its
// password until its own destructor runs.
MqttClientOptions::~MqttClientOptions() { wipeSecret(password); }

MqttClientOptions MqttClientOptions::from(const MqttSettings& s)
{
    MqttClientOptions o;
    // Without a broker the host stays empty and the port stays 1883.
    if (s.broker) {
        o.host = s.broker->host;
        o.port = s.broker->port;
        o.tls = s.broker->tls;
    }
    o.cafile = s.cafile;
    o.certfile = s.certfile;
    o.keyfile = s.keyfile;
    o.user = s.user;
    o.password = s.password;
    o.clientId = s.pollerId;
    o.queueLimit = static_cast<std::size_t>(s.queueLimit);
    // cleanSession, keepAliveS and the retry times keep their defaults; a caller who wants a
    // lasting session changes the result.
    return o;
}

std::string MqttClientOptions::brokerName() const
{
    // A colon in the host means an IPv6 address, which needs brackets to set the port apart: "::1"
    // with 1883 becomes "[::1]:1883".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

MqttClient::MqttClient(MqttClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), outbox_(options_.queueLimit)
{
    initLibraryOnce();
    // Without an id the library makes one up and then insists on a clean session, so an empty
    // clientId overrides cleanSession. The last argument comes back as `self` in the callbacks.
    mosq_ = mosquitto_new(options_.clientId.empty() ? nullptr : options_.clientId.c_str(),
                          options_.cleanSession || options_.clientId.empty(), this);
    // mosq_ stays null here; start() reports it and stop() and the destructor test for it.
    if (!mosq_) return;
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Our own thread runs the network; publish() comes from another.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttClient::onPublish);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    if (!options_.user.empty())
        mosquitto_username_pw_set(mosq_, options_.user.c_str(),
                                  options_.password.empty() ? nullptr : options_.password.c_str());
    if (options_.tls) {
        const char* cafile = options_.cafile.empty() ? nullptr : options_.cafile.c_str();
        // The certificate and key are used as a pair; if one is missing, neither is passed.
        const bool own = !options_.certfile.empty() && !options_.keyfile.empty();
        // The library needs a CA file or a CA directory, so the system directory steps in when no
        // file is named.
        mosquitto_tls_set(mosq_, cafile, cafile ? nullptr : "/etc/ssl/certs", own ? options_.certfile.c_str() : nullptr,
                          own ? options_.keyfile.c_str() : nullptr, nullptr);
        // The 1 demands that the broker's certificate is verified; the nulls keep the library's
        // TLS version and ciphers.
        mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
    }
}

MqttClient::~MqttClient()
{
    // run() uses mosq_, so the thread is told to end and joined before the client is destroyed.
    // After stop() there is no thread left to join.
    stopping_ = true;
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (mosq_) mosquitto_destroy(mosq_);
}

void MqttClient::setWill(std::function<MqttMessage()> will) { will_ = std::move(will); }

void MqttClient::setWill(MqttMessage will)
{
    // A fixed will becomes a function that returns the same message each time, so run() knows one
    // form.
    setWill([will = std::move(will)] { return will; });
}

void MqttClient::setBirth(std::function<MqttMessage()> birth) { birth_ = std::move(birth); }

void MqttClient::start()
{
    // A second start() does nothing. After stop() the thread is gone but stopping_ stays set, so a
    // client is not started again.
    if (thread_.joinable()) return;
    if (!mosq_) {
        tell("MQTT: the client library could not make a client (out of memory?)");
        return;
    }
    thread_ = std::thread([this] { run(); });
}

void MqttClient::publish(MqttMessage m)
{
    std::uint64_t lost = 0;
    {
        std::lock_guard lock(mutex_);
        outbox_.push(std::move(m));
        // Reads and clears the count under the same lock as the push that may have dropped
        // something. With 10000 places taken, one more push gives 1 here.
        lost = outbox_.takeLost();
        pumpLocked();
    }
    // One log line per streak of losses; connectionReady() ends the streak. lossStreak_ has no
    // lock, so publish() belongs on the client's thread.
    if (lost && !lossStreak_) {
        lossStreak_ = true;
        WriteGlobalLog("MQTT: " + std::to_string(outbox_.limit()) + " messages wait for broker " +
                       options_.brokerName() + ": the oldest are dropped from now on");
    }
}

void MqttClient::subscribe(const std::string& filter, int qos, Handler handler)
{
    std::lock_guard lock(mutex_);
    // connectionReady() sets connected_ and walks subs_ under this same lock, so a new filter is
    // either in its walk or sees connected_ set below.
    subs_.push_back({filter, qos, std::move(handler)});
    if (connected_) subscribeLocked(filter, qos);
}

void MqttClient::subscribeLocked(const std::string& filter, int qos)
{
    const int rc = mosquitto_subscribe(mosq_, nullptr, filter.c_str(), qos);
    // No connection is no problem here, because connectionReady() subscribes to the whole list
    // again.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
        tell("MQTT: cannot subscribe to \"" + filter + "\": " + mosquitto_strerror(rc));
}

bool MqttClient::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // onPublish() wakes this after acknowledgements and onConnect() after a refusal. The result
    // depends on the outbox alone, so a refusal with nothing queued still gives true.
    changed_.wait_for(lock, timeout, [this] { return outbox_.empty() || refused_; });
    return outbox_.empty();
}

bool MqttClient::stop(std::optional<MqttMessage> last, std::chrono::milliseconds timeout)
{
    // A connection made from now on must not say "online" after the last word.
    closing_ = true;
    if (last) publish(std::move(*last));
    // Without a network thread nothing can be delivered, so this gives false without waiting.
    const bool delivered = thread_.joinable() && flush(timeout);
    // Set before stopping_, so that run(), on leaving its loop, already knows it has a goodbye to
    // write.
    goodbye_ = true;
    stopping_ = true;
    if (mosq_) mosquitto_disconnect(mosq_);
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return delivered;
}

std::uint64_t MqttClient::lostTotal() const
{
    // std::mutex is not recursive: never call this with mutex_ held.
    std::lock_guard lock(mutex_);
    return outbox_.lostTotal();
}

void MqttClient::pumpLocked()
{
    while (connected_) {
        auto m = outbox_.take();
        if (!m) return;
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, m->topic.c_str(), static_cast<int>(m->payload.size()),
                                         m->payload.data(), m->qos, m->retain);
        if (rc == MOSQ_ERR_SUCCESS) {
            // QoS 0 has no acknowledgement, so its place is free at once. Otherwise the id waits
            // for onPublish(), which needs mutex_ and so cannot look for it before it is inserted.
            if (m->qos > 0)
                handedMids_.insert(mid);
            else
                outbox_.acked();
        } else if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_NOMEM || rc == MOSQ_ERR_CONN_LOST) {
            // A passing failure: the message goes back to the front and the loop ends, since going
            // on would take the same message again at once.
            outbox_.putBack(std::move(*m));
            return;
        } else {
            // A message the library will never take (a bad topic, too large): waiting would
            // block every message behind it.
            outbox_.acked();
            tell("MQTT: message to \"" + m->topic + "\" refused by the client library: " + mosquitto_strerror(rc));
        }
    }
}

void MqttClient::waitRetry(std::chrono::milliseconds& delay)
{
    std::unique_lock lock(mutex_);
    // stop() and the destructor cut the wait short. With the defaults the waits are 500, 1000,
    // 2000, 4000, 8000 and then 10000 ms, where 16000 is capped.
    changed_.wait_for(lock, delay, [this] { return stopping_.load(); });
    delay = std::min(delay * 2, options_.lastRetry);
}

void MqttClient::run()
{
    auto delay = options_.firstRetry;
    bool initialised = false;
    const std::string broker = "MQTT broker " + options_.brokerName();
    while (!stopping_) {
        if (!socketUp_) {
            refusedLogin_ = false;
            sessionUp_ = false;
            justConnected_ = false;
            // The will travels inside the connect request, so it has to be set before each
            // attempt.
            if (will_) {
                const MqttMessage w = will_();
                mosquitto_will_set(mosq_, w.topic.c_str(), static_cast<int>(w.payload.size()), w.payload.data(), w.qos,
                                   w.retain);
            }
            errno = 0;
            const int rc = initialised ? mosquitto_reconnect_async(mosq_)
                                       : mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port,
                                                                 options_.keepAliveS);
            const int err = errno;
            // Reconnecting reuses the host and port stored by the first call, even if that attempt
            // failed. After MOSQ_ERR_INVAL the full call is made again.
            if (rc != MOSQ_ERR_INVAL) initialised = true;
            if (rc != MOSQ_ERR_SUCCESS) {
                tell(broker + " unreachable: " + failureText(rc, err, options_.host));
                waitRetry(delay);
                continue;
            }
            socketUp_ = true;
        }
        errno = 0;
        // Runs the callbacks on this thread. The 200 ms bound the wait for traffic, so stopping_
        // is looked at regularly.
        const int rc = mosquitto_loop(mosq_, 200, 1);
        const int err = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            if (justConnected_) {
                justConnected_ = false;
                connectionReady();
            }
            // The delay starts over only after an accepted session; a broker that keeps refusing
            // the login is asked less and less often.
            if (connected_) delay = options_.firstRetry;
            continue;
        }
        // onDisconnect() may have cleared connected_ during the loop call, so sessionUp_ tells a
        // lost session from a failed attempt.
        const bool wasConnected = sessionUp_;
        connected_ = false;
        socketUp_ = false;
        if (stopping_) break;
        // onConnect() has already told a refusal, in better words than the loop's error code
        // gives.
        if (!refusedLogin_)
            tell(broker + (wasConnected ? ": connection lost: " : " unreachable: ") + failureText(rc, err, options_.host));
        waitRetry(delay);
    }
    // A goodbye asked for by stop(): let the loop write it (a second at most).
    for (int i = 0; i < 5 && goodbye_ && socketUp_ && mosquitto_loop(mosq_, 200, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
}

void MqttClient::onConnect(mosquitto*, void* self, int rc)
{
    auto* c = static_cast<MqttClient*>(self);
    const std::string broker = "MQTT broker " + c->options_.brokerName();
    if (rc != 0) {
        // refusedLogin_ keeps run() from reporting the same failure again; refused_ and the
        // wake-up release a waiting flush().
        c->refusedLogin_ = true;
        c->refused_ = true;
        c->changed_.notify_all();
        const std::string why = mosquitto_connack_string(rc);
        if (c->options_.user.empty())
            c->tell(broker + " refused the connection without a login: " + why + " (give user and psd in Mqtt.ini)");
        else
            c->tell(broker + " refused the login of user \"" + c->options_.user + "\": " + why +
                    " (check user and psd in Mqtt.ini)");
        return;
    }
    // The library sends again what it had in flight only after this callback: anything
    // published here would go out before it, and an older retained message would win.
    c->sessionUp_ = true;
    c->justConnected_ = true;
}

void MqttClient::connectionReady()
{
    std::uint64_t lost = 0;
    {
        std::lock_guard lock(mutex_);
        refused_ = false;
        connected_ = true;
        for (const auto& s : subs_) subscribeLocked(s.filter, s.qos);
        // birth_() runs with mutex_ held, so it must not call publish(), subscribe() or
        // lostTotal() on this client.
        if (birth_ && !closing_) outbox_.pushFirst(birth_());
        pumpLocked();
        // publish() collects its own losses, so what is left here was dropped by pushFirst().
        lost = outbox_.takeLost();
    }
    QMetaObject::invokeMethod(
        this,
        [this, lost] {
            if (!lastProblem_.isEmpty()) WriteGlobalLog("MQTT broker " + options_.brokerName() + " connected again");
            // Forgetting the text lets the same problem be told again after the next loss.
            lastProblem_.clear();
            if (lost || lossStreak_) {
                lossStreak_ = false;
                WriteGlobalLog("MQTT: " + std::to_string(lostTotal()) + " messages lost in all while broker " +
                               options_.brokerName() + " was away (bound " + std::to_string(options_.queueLimit) + ")");
            }
            emit connected();
        },
        Qt::QueuedConnection);
}

void MqttClient::onDisconnect(mosquitto*, void* self, int)
{
    auto* c = static_cast<MqttClient*>(self);
    c->connected_ = false;
}

void MqttClient::onPublish(mosquitto*, void* self, int mid)
{
    auto* c = static_cast<MqttClient*>(self);
    {
        std::lock_guard lock(c->mutex_);
        // QoS 0 ids are not in the set, so a place already freed by pumpLocked() is not freed
        // twice.
        if (c->handedMids_.erase(mid)) c->outbox_.acked();
        c->pumpLocked();
    }
    c->changed_.notify_all();
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* msg)
{
    auto* c = static_cast<MqttClient*>(self);
    // The library owns msg only for the length of this callback, so the queued call carries a
    // copy.
    MqttMessage m;
    m.topic = msg->topic ? msg->topic : "";
    if (msg->payload && msg->payloadlen > 0)
        m.payload.assign(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
    m.qos = msg->qos;
    m.retain = msg->retain;
    QMetaObject::invokeMethod(
        c, [c, m = std::move(m)]() mutable { c->deliver(std::move(m)); }, Qt::QueuedConnection);
}

void MqttClient::deliver(MqttMessage m)
{
    // Handlers are copied under the lock and called after it, so a handler may itself publish or
    // subscribe. A message that fits two filters reaches both handlers.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : subs_) {
            bool match = false;
            if (mosquitto_topic_matches_sub(s.filter.c_str(), m.topic.c_str(), &match) == MOSQ_ERR_SUCCESS && match)
                handlers.push_back(s.handler);
        }
    }
    for (const auto& h : handlers) h(m);
}

void MqttClient::tell(std::string text)
{
    // Only queues, so it may be called with mutex_ held, as pumpLocked() and subscribeLocked() do.
    QMetaObject::invokeMethod(
        this,
        [this, text = QString::fromStdString(text)] {
            if (text == lastProblem_) return;
            lastProblem_ = text;
            WriteGlobalLog(text.toStdString());
            emit problem(text);
        },
        Qt::QueuedConnection);
}

}  // namespace bm::publish
