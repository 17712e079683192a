#pragma once
// The desk's subscription: the group states and poller statuses under the topic prefix, decoded
// and kept in DeskStates, for a main window in desk mode (TfrmMainForm::UseDesk).
//
// What arrives is outside input: a payload that does not decode, a state whose payload names
// another group than its topic, a topic of no known form, are each ignored with a global-log
// line (at most ten a minute, then a count), never half taken. An empty retained payload is the
// broker's way of deleting a state: the group is then as if never published.
//
// The desk is settled (its first sweep may run) a little after the first connection, once the
// broker has handed over its retained states, or after a bound when the broker cannot be
// reached: every group is then listed as not linked, which is what the desk knows.
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "supervision/DeskFeed.h"
#include "desk/DeskStates.h"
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
};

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
    static std::unique_ptr<DeskSource> FromSettings(const publish::MqttSettings& settings, const IniFile& ini);
    static DeskOptions OptionsFrom(const publish::MqttSettings& settings, const IniFile& ini,
                                   std::vector<std::string>* problems = nullptr);

    // Subscribes and connects; the settle bound starts.
    void start();

    std::optional<PublishedState> stateOf(int tsId, int groupId) const override;
    bool settled() const override { return settled_; }

    // One message as the broker delivered it.
    void Receive(const std::string& topic, std::string_view payload, bool retained);
    // Marks states older than the bound (the expiry timer's work).
    void Expire();

    const DeskStates& states() const { return states_; }
    const DeskOptions& options() const { return options_; }
    int ignoredCount() const { return ignored_; }
    QString statusText() const { return statusText_; }
    // Tests move time themselves.
    void SetClock(std::function<Millis()> clock) { clock_ = std::move(clock); }

private:
    Millis now() const;
    void settle();
    void Ignore(const std::string& topic, const std::string& why);
    void TakeState(int tsId, int groupId, std::string_view payload, bool retained, const std::string& topic);
    void ArmExpiry();
    void WriteNotes();
    void ShowStatus();

    DeskOptions options_;
    std::unique_ptr<publish::MqttClient> client_;
    DeskStates states_;
    QElapsedTimer elapsed_;
    std::function<Millis()> clock_;
    QTimer expiry_;
    QTimer notes_;
    QTimer settleTimer_;
    QTimer statusTimer_;
    bool settled_ = false;
    bool everConnected_ = false;
    QString statusText_;
    QString fixedStatus_;  // why there is no client
    int ignored_ = 0;
    // The log lines of ignored messages: ten a minute, then a count.
    Millis ignoreWindowStart_{0};
    int ignoreLinesInWindow_ = 0;
    int ignoreSuppressed_ = 0;
};

}  // namespace bm
