#pragma once
// What pollers publish and desks read: the topics under the prefix and their JSON payloads.
// Pure functions. Decoders take whatever a broker delivers: anything malformed, out of range
// or of the wrong type is refused with a reason, never half-read.
//
//   <prefix>/<TS_ID>/<BatGroupID>/state    retained   GroupState
//   <prefix>/<TS_ID>/<BatGroupID>/event    QoS 1      GroupEvent, HealthEvent (kind "health")
//   <prefix>/pollers/<poller_id>/status    retained   PollerStatus (the last will says offline)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::publish {

inline constexpr const char* kDefaultPrefix = "battmon/";
// A payload longer than this is no payload of ours.
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024;

// A group's state after a sweep.
struct GroupState {
    int tsId = 0;
    int groupId = 0;
    std::string station;
    std::string group;
    std::uint16_t alarmWord = 0;
    std::vector<std::string> alarms;  // the kind texts of the bits set in alarmWord, in bit order
    bool linked = false;
    std::string collectTime;  // "yyyy-MM-dd hh:mm:ss"; empty while the group never answered
    std::string pollerId;     // who published it; empty from pollers that did not say

    bool operator==(const GroupState&) const = default;
};

// Kinds and states of events.
inline constexpr const char* kLinkEventKind = "link";
inline constexpr const char* kRaised = "raised";
inline constexpr const char* kCleared = "cleared";
inline constexpr const char* kLinked = "linked";
inline constexpr const char* kLost = "lost";

// One alarm transition (kind: the alarm kind text; state raised|cleared) or link change (kind
// "link"; state linked|lost). `text` is the alarm text as the SMS and e-mail send it, or the
// journal's text of a link change.
struct GroupEvent {
    int tsId = 0;
    int groupId = 0;
    std::string station;
    std::string group;
    std::string time;  // "yyyy-MM-dd hh:mm:ss", the poller's clock
    int bit = -1;      // the alarm bit, -1 for a link change
    std::string kind;
    std::string state;
    std::string text;

    bool operator==(const GroupEvent&) const = default;
};

// A cell's health changed (kind "health"): cell from 1, 0 for the group's own findings (its
// capacity test, temperature points not one per cell); state normal|watch|alarm (正常, 关注,
// 告警); the reasons as the analysis says them (none when normal); `text` the journal's row.
inline constexpr const char* kHealthEventKind = "health";
inline constexpr const char* kHealthNormal = "normal";
inline constexpr const char* kHealthWatch = "watch";
inline constexpr const char* kHealthAlarm = "alarm";

struct HealthEvent {
    int tsId = 0;
    int groupId = 0;
    std::string station;
    std::string group;
    std::string time;  // "yyyy-MM-dd hh:mm:ss", the poller's clock
    int cell = 0;
    std::string state;
    std::vector<std::string> reasons;
    std::string text;

    bool operator==(const HealthEvent&) const = default;
};

struct PollerStatus {
    std::string pollerId;
    bool online = false;
    std::string time;  // when this status was set (for the last will: when it was registered)
    std::string stations;  // the --stations list, empty for all
    int groups = -1;       // groups swept, -1 when unknown

    bool operator==(const PollerStatus&) const = default;
};

// ---- topics ----

// The prefix as configured, with its trailing slashes taken off ("battmon/" -> "battmon").
std::string normalPrefix(std::string_view prefix);
// Why a prefix cannot be used (wildcards, NUL, too long), empty when it can.
std::string prefixProblem(std::string_view prefix);
// prefix and rest joined with exactly one slash; an empty prefix gives rest.
std::string joinTopic(std::string_view prefix, std::string_view rest);
std::string stateTopicFor(std::string_view prefix, int tsId, int groupId);
std::string eventTopic(std::string_view prefix, int tsId, int groupId);
std::string statusTopic(std::string_view prefix, std::string_view pollerId);
// The subscription that covers everything a poller publishes: "<prefix>/#".
std::string allTopics(std::string_view prefix);
// A poller id made fit for a topic level and a client id: '/', '+', '#', blanks and control
// characters become '_'; at most 64 bytes.
std::string topicLevel(std::string_view id);

struct TopicRef {
    enum class Kind { State, Event, Status };
    Kind kind = Kind::State;
    int tsId = 0;
    int groupId = 0;
    std::string pollerId;  // Status only
};
// Which of our topics this is, or nothing for anything else under (or outside) the prefix.
std::optional<TopicRef> parseTopic(std::string_view prefix, std::string_view topic);

// ---- payloads ----

// The kind texts of the bits set in word, bit 0 first.
std::vector<std::string> alarmKindsOf(std::uint16_t word);
// The sweep's "yy-mm-dd hh:nn:ss" as "20yy-mm-dd hh:nn:ss"; another text stays as it is.
std::string fullCollectTime(const std::string& sweepText);

std::string encodeState(const GroupState& s);
std::string encodeEvent(const GroupEvent& e);
std::string encodeStatus(const PollerStatus& s);
std::string encodeHealthEvent(const HealthEvent& e);

// `why` (when given) gets the reason for a refusal.
std::optional<GroupState> decodeState(std::string_view payload, std::string* why = nullptr);
std::optional<GroupEvent> decodeEvent(std::string_view payload, std::string* why = nullptr);
std::optional<PollerStatus> decodeStatus(std::string_view payload, std::string* why = nullptr);
std::optional<HealthEvent> decodeHealthEvent(std::string_view payload, std::string* why = nullptr);

// ---- Home Assistant discovery ----

inline constexpr const char* kDiscoveryPrefix = "homeassistant";

struct DiscoveryMessage {
    std::string topic;
    std::string payload;  // retained
};
// Two binary sensors per group, one device per group: "告警" (problem: alarm word non-zero)
// and "通讯" (connectivity: linked), both from the group's state topic, available while the
// poller's status says online.
std::vector<DiscoveryMessage> discoveryMessages(std::string_view prefix, std::string_view pollerId,
                                                const GroupState& s);

}  // namespace bm::publish
