#pragma once
// One connection to an MQTT broker (libmosquitto) for pollers and desks. The network runs on a
// thread of its own; publish() only queues, so neither the sweep nor a window ever waits on the
// broker. The connection is made again after every loss (0.5 s, doubling up to 10 s), messages
// wait in a bounded outbox meanwhile, and received messages reach their handlers on the thread
// that owns the client (the Qt thread).
//
// What goes wrong is said once per change, in words a user can act on ("refused the login of
// user ...", "unreachable: Connection refused"), through problem() and the global log; the
// password is never part of any text.
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "publish/MqttOutbox.h"

struct mosquitto;
struct mosquitto_message;

namespace bm::publish {

struct MqttSettings;

struct MqttClientOptions {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string cafile;  // empty: the system's CA certificates
    std::string certfile;  // this client's certificate and key for brokers that ask for one
    std::string keyfile;
    std::string user;
    std::string password;
    std::string clientId;
    int keepAliveS = 30;
    // false: the broker keeps this client's subscriptions and its QoS 1 messages while it is
    // away (a desk that must not miss events; needs a fixed clientId).
    bool cleanSession = true;
    std::size_t queueLimit = 10000;
    std::chrono::milliseconds firstRetry{500};
    std::chrono::milliseconds lastRetry{10000};

    MqttClientOptions() = default;
    MqttClientOptions(const MqttClientOptions&) = default;
    MqttClientOptions& operator=(const MqttClientOptions&) = default;
    ~MqttClientOptions();

    // From the settings (which must have a broker); the client id is the poller id.
    static MqttClientOptions from(const MqttSettings& s);
    // "host:port" as the texts name the broker.
    std::string brokerName() const;
};

class MqttClient : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const MqttMessage&)>;

    explicit MqttClient(MqttClientOptions options, QObject* parent = nullptr);
    // Stops without a goodbye when stop() was not called: the broker then sends the last will.
    ~MqttClient() override;

    // Before start(): what the broker publishes when this client vanishes, made before every
    // connection (on the network thread), so that it says what holds then.
    void setWill(std::function<MqttMessage()> will);
    void setWill(MqttMessage will);
    // Before start(): a message made at every connection and published first of what waits (a
    // liveness "online" that a last will may have overwritten). It replaces a waiting message
    // of its topic, which is older; the library sends what it had not seen acknowledged before
    // the connection was lost ahead of it. Not after stop() was called.
    void setBirth(std::function<MqttMessage()> birth);

    void start();
    // Queues a message; never waits.
    void publish(MqttMessage m);
    // Subscribes now and after every reconnection; matching messages reach `handler` on the
    // client's thread.
    void subscribe(const std::string& filter, int qos, Handler handler);

    // Waits until every message queued so far is acknowledged by the broker or `timeout`
    // passed; false then, and at once while the broker refuses the login (waiting would not
    // help). For the end of a program, never inside a sweep.
    bool flush(std::chrono::milliseconds timeout);
    // Publishes `last` (say "offline"), waits up to `timeout` for the outbox, then says goodbye
    // (so no last will follows) and ends the network thread.
    bool stop(std::optional<MqttMessage> last, std::chrono::milliseconds timeout);

    bool isConnected() const { return connected_.load(); }
    QString lastProblem() const { return lastProblem_; }
    std::uint64_t lostTotal() const;
    const MqttClientOptions& options() const { return options_; }

signals:
    void connected();
    // A new problem (the same one is not told again until it changed or went away).
    void problem(const QString& text);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* msg);

    void run();
    // After the broker accepted a connection and the library sent again what it had in flight:
    // subscriptions, the birth message and what waits.
    void connectionReady();
    // Hands waiting messages to the library while connected; call with mutex_ held.
    void pumpLocked();
    void subscribeLocked(const std::string& filter, int qos);
    void waitRetry(std::chrono::milliseconds& delay);
    // From the network thread: tells a problem on the client's thread.
    void tell(std::string text);
    void deliver(MqttMessage m);

    MqttClientOptions options_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> goodbye_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> socketUp_{false};
    std::atomic<bool> refused_{false};  // the broker refused the last login
    std::atomic<bool> closing_{false};  // stop() was called: no more birth messages
    std::function<MqttMessage()> will_;
    std::function<MqttMessage()> birth_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    MqttOutbox outbox_;
    std::set<int> handedMids_;  // under mutex_
    struct Subscription {
        std::string filter;
        int qos;
        Handler handler;
    };
    std::vector<Subscription> subs_;  // under mutex_
    bool refusedLogin_ = false;       // network thread: the last attempt ended in a CONNACK refusal
    bool sessionUp_ = false;          // network thread: the broker accepted this connection
    bool justConnected_ = false;      // network thread: connectionReady() is due
    bool lossStreak_ = false;         // client's thread: messages are being dropped

    QString lastProblem_;  // client's thread
};

}  // namespace bm::publish
