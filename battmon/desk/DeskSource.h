#pragma once
// The desk's subscription: the group states and poller statuses under the topic prefix, decoded
// and kept in DeskStates, for a main window in desk mode (TfrmMainForm::useDesk).
//
// What arrives is outside input: a payload that does not decode, a state whose payload names
// another group than its topic, a topic of no known form, a poller not trusted, are each ignored
// with a global-log line, never half taken. Every line the broker's messages cause goes through
// one budget of lines (a count of those it held back follows), its texts escaped and cut.
// An empty retained payload is the broker's way of deleting a state: the group is then as if
// never published, unless only some pollers are trusted (an empty message names none).
//
// The desk is settled (its first sweep may run) a little after the first connection, once the
// broker has handed over its retained states, or after a bound when the broker cannot be
// reached: every group is then listed as not linked, which is what the desk knows.
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "desk/BrokerLog.h"
#include "desk/DeskStates.h"
#include "supervision/DeskFeed.h"
#include "publish/MqttClient.h"

namespace bm {

class IniFile;

namespace publish {
struct MqttSettings;
}  // namespace publish

struct DeskOptions {
    std::string prefix = "battmon/";
    Millis staleAfter{std::chrono::seconds(300)};
    Millis settleAfterConnect{2000};  // for the retained states to come in
    Millis settleAtLatest{10000};     // when the broker does not answer
    // The poller ids whose statuses and states are taken (pollers= of Mqtt.ini); empty: any.
    std::set<std::string> trustedPollers;
};

// The global-log lines the broker can cause: this many at once, then one each this long.
inline constexpr int kBrokerLogBurst = 20;
inline constexpr Millis kBrokerLogPerLine{6000};
// Bytes of one such line at most.
inline constexpr std::size_t kBrokerLogLineBytes = 1024;

// The bound on a state's age, in seconds ("stale" in [MQTT] of Mqtt.ini).
inline constexpr int kDefaultStaleSeconds = 300;

class DeskSource : public DeskFeed {
    Q_OBJECT
public:
    // `client` null: nothing is subscribed (messages come through Receive).
    DeskSource(DeskOptions options, std::unique_ptr<publish::MqttClient> client, QObject* parent = nullptr);
    ~DeskSource() override;

    // The desk of Mqtt.ini: its broker, prefix and stale bound. Settings that allow no connection
    // give a source without a client, with the reason in the global log and the status bar.
    static std::unique_ptr<DeskSource> fromSettings(const publish::MqttSettings& settings, const IniFile& ini);
    static DeskOptions optionsFrom(const publish::MqttSettings& settings, const IniFile& ini,
                                   std::vector<std::string>* problems = nullptr);

    // Subscribes and connects; the settle bound starts.
    void start();

    std::optional<PublishedState> stateOf(int tsId, int groupId) const override;
    bool settled() const override { return settled_; }
    void setRegistry(const std::vector<std::pair<int, int>>& groups) override;

    // One message as the broker delivered it.
    void receive(const std::string& topic, std::string_view payload, bool retained);
    // Marks states older than the bound (the expiry timer's work).
    void expire();

    const DeskStates& states() const { return states_; }
    const DeskOptions& options() const { return options_; }
    int ignoredCount() const { return ignored_; }
    QString statusText() const { return statusText_; }
    // Tests move time themselves.
    void setClock(std::function<Millis()> clock) { clock_ = std::move(clock); }

private:
    Millis now() const;
    void settle();
    void ignore(const std::string& topic, const std::string& why);
    // Why a message of this poller is not taken, empty when it is.
    std::string distrustReason(const std::string& pollerId) const;
    void takeStatus(const std::string& pollerId, std::string_view payload, const std::string& topic);
    void takeState(int tsId, int groupId, std::string_view payload, bool retained, const std::string& topic);
    void armExpiry();
    // Notes are written when a second passed without more, at the latest 30 s after the first.
    void scheduleNotes();
    void writeNotes();
    // A line caused by what the broker delivered: within the budget, escaped and cut.
    void Log(const std::string& line);
    void writeSuppressed();
    void showStatus();

    DeskOptions options_;
    std::unique_ptr<publish::MqttClient> client_;
    DeskStates states_;
    QElapsedTimer elapsed_;
    std::function<Millis()> clock_;
    QTimer expiry_;
    QTimer notes_;
    QElapsedTimer notesSince_;
    QTimer suppressed_;
    LineBudget budget_;
    QTimer settleTimer_;
    QTimer statusTimer_;
    bool settled_ = false;
    bool everConnected_ = false;
    QString statusText_;
    QString fixedStatus_;  // why there is no client
    int ignored_ = 0;
};

}  // namespace bm
