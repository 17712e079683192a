/*
 * Turns what a sweep reports into MQTT messages and queues them on the client. The runner's
 * signals lead to groupChecked and alarmChanged, which build a state or an event from the entry at
 * the given index; health events and the group count are handed in by calls. The link last seen
 * and the groups already announced are remembered per pair of station and group id, and decide
 * whether a link event or a discovery config goes out.
 */
#include "publish/SweepPublisher.h"

#include <QDateTime>

#include "protocol/AlarmKinds.h"
#include "supervision/SweepRunner.h"
#include "journal/JournalRow.h"
#include "publish/MqttClient.h"

namespace bm::publish {

// pollerId is left empty here; groupChecked fills it in before publishing.
GroupState stateOf(const TGroupEntry& e)
{
    GroupState s;
    s.tsId = e.Rec.TS_ID;
    s.groupId = e.Rec.BatGroupID;
    s.station = e.Rec.TS_Name;
    s.group = e.Rec.BatGroupName;
    s.alarmWord = e.AlarmWord;
    s.alarms = alarmKindsOf(e.AlarmWord);
    s.linked = e.Linked;
    s.collectTime = fullCollectTime(e.CollectTime);
    return s;
}

std::string nowText() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString(); }

// statusTopic_ is built from options_, not from the moved-from parameter, and so relies on
// options_ being declared before it. The count starts at -1, unknown, until setGroupCount is
// called.
SweepPublisher::SweepPublisher(SweepRunner& runner, MqttClient& client, Options options, QObject* parent)
    : QObject(parent), runner_(runner), client_(client), options_(std::move(options)),
      statusTopic_(statusTopic(options_.prefix, options_.pollerId)), groups_(std::make_shared<std::atomic<int>>(-1))
{
    // Both made on the network thread at each connection (only copies and the atomic count), so
    // the will names the stations and the groups swept when it was handed over.
    auto liveness = [topic = statusTopic_, id = options_.pollerId, stations = options_.stations,
                     groups = groups_](bool online) {
        // Runs on another thread, so it captures copies and a share of the count instead of
        // `this`; the count is read when the message is made.
        return MqttMessage{topic, encodeStatus({id, online, nowText(), stations, groups->load()}), 1, true};
    };
    client_.setWill([liveness] { return liveness(false); });
    client_.setBirth([liveness] { return liveness(true); });
    connect(&runner_, &SweepRunner::groupChecked, this, &SweepPublisher::groupChecked);
    connect(&runner_, &SweepRunner::alarmChanged, this, &SweepPublisher::alarmChanged);
    // A broker that restarted without keeping retained messages gets the configs again.
    connect(&client_, &MqttClient::connected, this, [this] { announced_.clear(); });
}

MqttMessage SweepPublisher::status(bool online) const
{
    return {statusTopic_, encodeStatus({options_.pollerId, online, nowText(), options_.stations, groups_->load()}), 1,
            true};
}

// Only builds the message; the caller has to send it. A broker drops the last will on a regular
// disconnect, so without this the retained status would go on saying online.
MqttMessage SweepPublisher::offline() const { return status(false); }

void SweepPublisher::setGroupCount(int groups)
{
    // exchange hands back the former count: loads of 12, 12 and 15 groups publish at the first and
    // the third.
    if (groups_->exchange(groups) != groups) client_.publish(status(true));
}

void SweepPublisher::groupChecked(int index)
{
    const auto& entries = runner_.entries();
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    const TGroupEntry& e = entries[static_cast<std::size_t>(index)];
    const std::pair<int, int> key{e.Rec.TS_ID, e.Rec.BatGroupID};

    // As the journal counts link changes: a group first seen unlinked is a change, one first
    // seen answering is not.
    auto known = linked_.find(key);
    // For a new group that is unlinked, unlinked, then linked, this gives lost, nothing, linked.
    // linked_ must be updated after this test, or no change would be seen.
    if (known == linked_.end() ? !e.Linked : known->second != e.Linked) {
        GroupEvent ev;
        ev.kind = kLinkEventKind;
        ev.state = e.Linked ? kLinked : kLost;
        ev.text = journal::linkText({e.Rec.TS_ID, e.Rec.BatGroupID, e.Rec.TS_Name, e.Rec.BatGroupName}, e.Linked);
        publishEvent(e, std::move(ev));
    }
    linked_[key] = e.Linked;

    GroupState s = stateOf(e);
    s.pollerId = options_.pollerId;
    // insert tells whether the key is new, so the configs go out once until a new connection
    // clears the set, and ahead of the group's state.
    if (options_.discovery && announced_.insert(key).second)
        for (auto& d : discoveryMessages(options_.prefix, options_.pollerId, s))
            client_.publish({std::move(d.topic), std::move(d.payload), 1, true});
    client_.publish({stateTopicFor(options_.prefix, s.tsId, s.groupId), encodeState(s), 1, true});
}

void SweepPublisher::alarmChanged(int index, int bit, bool raised, const QString& text)
{
    const auto& entries = runner_.entries();
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    GroupEvent ev;
    ev.bit = bit;
    ev.kind = alarmKindText(bit);
    ev.state = raised ? kRaised : kCleared;
    ev.text = text.toStdString();
    publishEvent(entries[static_cast<std::size_t>(index)], std::move(ev));
}

// Overwrites the caller's time, but takes ids and names as they come.
void SweepPublisher::publishHealth(HealthEvent e)
{
    e.time = nowText();
    client_.publish({eventTopic(options_.prefix, e.tsId, e.groupId), encodeHealthEvent(e), 1, false});
}

// Fills in ids, names and time; kind, state, text and bit are the caller's. Not retained, so a
// later subscriber is not handed an old event as news.
void SweepPublisher::publishEvent(const TGroupEntry& e, GroupEvent ev)
{
    ev.tsId = e.Rec.TS_ID;
    ev.groupId = e.Rec.BatGroupID;
    ev.station = e.Rec.TS_Name;
    ev.group = e.Rec.BatGroupName;
    ev.time = nowText();
    client_.publish({eventTopic(options_.prefix, ev.tsId, ev.groupId), encodeEvent(ev), 1, false});
}

}  // namespace bm::publish
