#pragma once
// A poller's publishing: follows a SweepRunner and hands its results to an MqttClient. Each
// group's state (retained) as its turn in the sweep ends, every alarm change and link change
// as an event the moment the sweep sees it, the health changes handed to it as events, the
// poller's liveness (retained "online" on every connection, the last will "offline"), and with
// discovery the Home Assistant configs of each group once per connection. Nothing here waits:
// the client only queues. The last will is made at each connection: start the client after the
// first load, so that it names the groups swept.
#include <QObject>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "publish/MqttOutbox.h"
#include "publish/MqttPayloads.h"

namespace bm {
class SweepRunner;
struct TGroupEntry;
}  // namespace bm

namespace bm::publish {

class MqttClient;

// The state of an entry as published.
GroupState stateOf(const TGroupEntry& e);
// "yyyy-MM-dd hh:mm:ss" of the local clock now.
std::string nowText();

class SweepPublisher : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string prefix = kDefaultPrefix;
        std::string pollerId;
        std::string stations;  // the poller's share as typed, for the status
        bool discovery = false;
    };

    // Sets the client's last will and birth message: call before client.start().
    SweepPublisher(SweepRunner& runner, MqttClient& client, Options options, QObject* parent = nullptr);

    // After each load: the number of groups swept, told in the status when it changed.
    void setGroupCount(int groups);
    // The status "offline" for a poller that ends on purpose.
    MqttMessage offline() const;
    // A cell's health changed (the poller's health watch): an event on the group's event topic,
    // stamped with the names and time as the other events are.
    void publishHealth(HealthEvent e);

private:
    void groupChecked(int index);
    void alarmChanged(int index, int bit, bool raised, const QString& text);
    void publishEvent(const TGroupEntry& e, GroupEvent ev);
    MqttMessage status(bool online) const;

    SweepRunner& runner_;
    MqttClient& client_;
    Options options_;
    std::string statusTopic_;
    std::shared_ptr<std::atomic<int>> groups_;  // read by the birth message on the network thread
    std::map<std::pair<int, int>, bool> linked_;  // the link last seen, per group
    std::set<std::pair<int, int>> announced_;     // discovery sent on this connection
};

}  // namespace bm::publish
