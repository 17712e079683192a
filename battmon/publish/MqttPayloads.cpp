/*
 * Builds the topics and JSON payloads for group states, events, health events and poller status,
 * and reads them back. The topic builders share joinTopic(), and parseTopic() takes the same
 * layout apart. Each decoder reads its fields through one Reader, which remembers the first
 * failure, so a single ok() test after the reads is enough. discoveryMessages() describes these
 * topics to Home Assistant with templates that name keys written by encodeState() and
 * encodeStatus(); a renamed key has to change in encoder, decoder and template together. Nothing
 * is kept between calls.
 */
#include "publish/MqttPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>

#include "protocol/AlarmKinds.h"

namespace bm::publish {
namespace {

// MQTT writes a topic's length in two bytes, which ends at 65535.
constexpr std::size_t kMaxTopicBytes = 65535;
constexpr std::size_t kMaxPrefixBytes = 1024;

QString qText(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string stdText(const QString& s) { return s.toUtf8().toStdString(); }

std::string compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<int> parseId(std::string_view s)
{
    // 11 characters are enough for the longest int, "-2147483648".
    if (s.empty() || s.size() > 11) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that does not fit, so "12a" fails because p is not
    // at the end; "2147483648" fails through ec as out of range.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    // One spelling per id: no "+1", "01" or "-0".
    if (s.size() > 1 && (s[0] == '0' || (s[0] == '-' && s[1] == '0'))) return std::nullopt;
    return v;
}

std::vector<std::string_view> levels(std::string_view topic)
{
    // The views point into `topic`, which must outlive them. Empty levels are kept: "a//b" gives
    // "a", "" and "b", and an empty topic gives one empty level.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto slash = topic.find('/', start);
        out.push_back(topic.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

// Reads fields of one JSON object; the first failure is kept and every later read gives up.
class Reader {
public:
    Reader(std::string_view payload, std::string* why) : why_(why)
    {
        // Tested before parsing, so an overlong payload costs no parse. After any failure here
        // obj_ stays empty and ok_ is false, which makes the later reads return at once.
        if (payload.size() > kMaxPayloadBytes) {
            fail("payload of " + std::to_string(payload.size()) + " bytes is too long");
            return;
        }
        QJsonParseError err{};
        auto doc = QJsonDocument::fromJson(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &err);
        if (err.error != QJsonParseError::NoError) {
            fail("not JSON: " + stdText(err.errorString()) + " at offset " + std::to_string(err.offset));
            return;
        }
        if (!doc.isObject()) {
            fail("not a JSON object");
            return;
        }
        obj_ = doc.object();
    }

    bool ok() const { return ok_; }

    std::string str(const char* key, bool nullIsEmpty = false, bool optional = false)
    {
        if (!ok_) return {};
        auto v = obj_.value(key);
        // Null and missing are different cases: nullIsEmpty accepts a key that is there with null,
        // optional accepts a key that is not there. A null under an optional key still fails.
        if ((nullIsEmpty && v.isNull()) || (optional && v.isUndefined())) return {};
        if (!v.isString()) return fail(std::string("\"") + key + "\" is not a text"), std::string();
        return stdText(v.toString());
    }

    long long integer(const char* key, long long lo, long long hi)
    {
        if (!ok_) return 0;
        auto v = obj_.value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) ||
            d > static_cast<double>(hi)) {
            fail(std::string("\"") + key + "\" is not a whole number from " + std::to_string(lo) + " to " +
                 std::to_string(hi));
            return 0;
        }
        return static_cast<long long>(d);
    }

    bool boolean(const char* key)
    {
        if (!ok_) return false;
        auto v = obj_.value(key);
        if (!v.isBool()) return fail(std::string("\"") + key + "\" is not true or false"), false;
        return v.toBool();
    }

    std::vector<std::string> texts(const char* key)
    {
        std::vector<std::string> out;
        if (!ok_) return out;
        auto v = obj_.value(key);
        if (!v.isArray()) return fail(std::string("\"") + key + "\" is not a list"), out;
        for (const auto& x : v.toArray()) {
            // The texts read so far are returned on failure too; they mean nothing once ok() is
            // false.
            if (!x.isString()) return fail(std::string("\"") + key + "\" holds something else than texts"), out;
            out.push_back(stdText(x.toString()));
        }
        return out;
    }

    void fail(std::string why)
    {
        // Later failures do not overwrite the first reason. why_ may be null when the caller wants
        // no reason.
        if (ok_ && why_) *why_ = std::move(why);
        ok_ = false;
    }

private:
    QJsonObject obj_;
    // Not owned; it has to outlive the Reader.
    std::string* why_;
    bool ok_ = true;
};

constexpr long long kIdMin = INT32_MIN;
constexpr long long kIdMax = INT32_MAX;

}  // namespace

// ---- topics ----

std::string normalPrefix(std::string_view prefix)
{
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    // Only slashes at the end go: "site/a//" becomes "site/a", a leading slash stays, and a prefix
    // of slashes alone becomes empty.
    return std::string(prefix);
}

std::string prefixProblem(std::string_view prefix)
{
    if (prefix.size() > kMaxPrefixBytes) return "prefix is longer than " + std::to_string(kMaxPrefixBytes) + " bytes";
    for (char c : prefix) {
        // '+' and '#' are allowed in subscription filters but not in a topic that is published to.
        if (c == '+' || c == '#') return "prefix \"" + std::string(prefix) + "\" holds the wildcard '" + c + "'";
        if (c == '\0') return "prefix holds a NUL byte";
    }
    // An empty text means the prefix can be used.
    return {};
}

std::string joinTopic(std::string_view prefix, std::string_view rest)
{
    std::string p = normalPrefix(prefix);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // Without a prefix no slash is put in front, since it would add an empty first level and
    // parseTopic() expects exactly three. "site/" with "/7/3/state" gives "site/7/3/state".
    if (p.empty()) return std::string(rest);
    return p + "/" + std::string(rest);
}

std::string stateTopicFor(std::string_view prefix, int tsId, int groupId)
{
    return joinTopic(prefix, std::to_string(tsId) + "/" + std::to_string(groupId) + "/state");
}

std::string eventTopic(std::string_view prefix, int tsId, int groupId)
{
    return joinTopic(prefix, std::to_string(tsId) + "/" + std::to_string(groupId) + "/event");
}

std::string statusTopic(std::string_view prefix, std::string_view pollerId)
{
    // topicLevel() keeps the id to one level, so "a/1" appears as "a_1" and parseTopic() returns
    // it in that form. The payload's poller_id carries the id unchanged.
    return joinTopic(prefix, "pollers/" + topicLevel(pollerId) + "/status");
}

// Gives "site/#", or "#" without a prefix, which also brings in topics of other programs;
// parseTopic() answers those of another form with nothing.
std::string allTopics(std::string_view prefix) { return joinTopic(prefix, "#"); }

std::string topicLevel(std::string_view id)
{
    std::string out;
    for (char c : id) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters; as unsigned they pass unchanged.
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '+' || c == '#' || u <= 0x20 || u == 0x7F) ? '_' : c;
    }
    if (out.size() > 64) {
        // Counts bytes, not characters. Of 22 three-byte characters (66 bytes) the cut leaves 21
        // whole ones and a lone lead byte, which is then removed, so 63 bytes remain.
        out.resize(64);
        // Never end inside a UTF-8 sequence.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    }
    // An empty level would be refused by parseTopic(), so an empty id becomes "_".
    return out.empty() ? "_" : out;
}

std::optional<TopicRef> parseTopic(std::string_view prefix, std::string_view topic)
{
    if (topic.size() > kMaxTopicBytes) return std::nullopt;
    const std::string p = normalPrefix(prefix);
    if (!p.empty()) {
        // The slash after the prefix must be there, or prefix "site" would accept
        // "site2/7/3/state". The size test comes first so that topic[p.size()] exists.
        if (topic.size() <= p.size() || topic.compare(0, p.size(), p) != 0 || topic[p.size()] != '/') return std::nullopt;
        topic.remove_prefix(p.size() + 1);
    }
    auto lv = levels(topic);
    if (lv.size() != 3) return std::nullopt;
    TopicRef r;
    // Tested before the ids; parseId() would refuse the word "pollers" anyway, so the two forms
    // cannot be confused.
    if (lv[0] == "pollers") {
        if (lv[2] != "status" || lv[1].empty()) return std::nullopt;
        r.kind = TopicRef::Kind::Status;
        r.pollerId = std::string(lv[1]);
        return r;
    }
    auto ts = parseId(lv[0]);
    auto grp = parseId(lv[1]);
    // Ids may be negative: "7/-3/event" is group -3 of 7, while "07/3/event" is refused.
    if (!ts || !grp) return std::nullopt;
    if (lv[2] == "state")
        r.kind = TopicRef::Kind::State;
    else if (lv[2] == "event")
        r.kind = TopicRef::Kind::Event;
    else
        return std::nullopt;
    r.tsId = *ts;
    r.groupId = *grp;
    return r;
}

// ---- payloads ----

std::vector<std::string> alarmKindsOf(std::uint16_t word)
{
    std::vector<std::string> out;
    // Goes from the lowest bit up, so word 0x0005 gives the texts of bit 0 and then bit 2.
    for (int bit = 0; bit < 16; ++bit)
        if (word & (1u << bit)) out.emplace_back(alarmKindText(bit));
    return out;
}

std::string fullCollectTime(const std::string& t)
{
    // "yy-mm-dd hh:nn:ss": 17 characters, digits where digits belong.
    if (t.size() != 17) return t;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The separators stand at fixed places, and '0' here means that any digit will do. Only
        // the form is tested, so a month of 13 passes.
        const char want = i == 2 || i == 5 ? '-' : i == 8 ? ' ' : i == 11 || i == 14 ? ':' : '0';
        if (want == '0' ? (t[i] < '0' || t[i] > '9') : t[i] != want) return t;
    }
    // A full time has 19 characters and was returned unchanged above, so a second call adds no
    // second "20".
    return "20" + t;
}

std::string encodeState(const GroupState& s)
{
    QJsonArray alarms;
    for (const auto& a : s.alarms) alarms.append(qText(a));
    // An empty collect time is written as null rather than left out, because decodeState()
    // requires the key.
    QJsonObject o{
        {"ts_id", s.tsId},
        {"group_id", s.groupId},
        {"station", qText(s.station)},
        {"group", qText(s.group)},
        {"alarm_word", static_cast<int>(s.alarmWord)},
        {"alarms", alarms},
        {"linked", s.linked},
        {"collect_time", s.collectTime.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(qText(s.collectTime))},
    };
    // Left out when empty; decodeState() takes a missing key as an empty id.
    if (!s.pollerId.empty()) o.insert("poller_id", qText(s.pollerId));
    return compact(o);
}

std::string encodeEvent(const GroupEvent& e)
{
    // Nothing is checked here: a bit, kind or state that do not fit together are written as they
    // are, and decodeEvent() refuses them.
    QJsonObject o{
        {"ts_id", e.tsId},   {"group_id", e.groupId}, {"station", qText(e.station)}, {"group", qText(e.group)},
        {"time", qText(e.time)}, {"bit", e.bit},          {"kind", qText(e.kind)},       {"state", qText(e.state)},
        {"text", qText(e.text)},
    };
    return compact(o);
}

std::string encodeHealthEvent(const HealthEvent& e)
{
    QJsonArray reasons;
    for (const auto& r : e.reasons) reasons.append(qText(r));
    // Carries "cell" where an alarm or link event has "bit", so decodeEvent() refuses this
    // payload. The kind is a constant, which decodeHealthEvent() looks for.
    QJsonObject o{
        {"ts_id", e.tsId},       {"group_id", e.groupId}, {"station", qText(e.station)}, {"group", qText(e.group)},
        {"time", qText(e.time)}, {"kind", kHealthEventKind}, {"cell", e.cell},           {"state", qText(e.state)},
        {"reasons", reasons},    {"text", qText(e.text)},
    };
    return compact(o);
}

std::string encodeStatus(const PollerStatus& s)
{
    // The flag is written as a word, the same two words that the availability fields in
    // discoveryMessages() compare with.
    QJsonObject o{
        {"poller_id", qText(s.pollerId)},
        {"state", s.online ? "online" : "offline"},
        {"time", qText(s.time)},
        {"stations", qText(s.stations)},
        {"groups", s.groups},
    };
    return compact(o);
}

std::optional<GroupState> decodeState(std::string_view payload, std::string* why)
{
    Reader r(payload, why);
    GroupState s;
    // The bounds passed to integer() are those of a 32-bit int, so the cast loses nothing.
    s.tsId = static_cast<int>(r.integer("ts_id", kIdMin, kIdMax));
    s.groupId = static_cast<int>(r.integer("group_id", kIdMin, kIdMax));
    s.station = r.str("station");
    s.group = r.str("group");
    s.alarmWord = static_cast<std::uint16_t>(r.integer("alarm_word", 0, 0xFFFF));
    s.alarms = r.texts("alarms");
    s.linked = r.boolean("linked");
    // The key must be there but may be null, which becomes an empty text.
    s.collectTime = r.str("collect_time", true);
    // Pollers before it said no poller id.
    s.pollerId = r.str("poller_id", false, true);
    if (!r.ok()) return std::nullopt;
    return s;
}

std::optional<GroupEvent> decodeEvent(std::string_view payload, std::string* why)
{
    Reader r(payload, why);
    GroupEvent e;
    e.tsId = static_cast<int>(r.integer("ts_id", kIdMin, kIdMax));
    e.groupId = static_cast<int>(r.integer("group_id", kIdMin, kIdMax));
    e.station = r.str("station");
    e.group = r.str("group");
    e.time = r.str("time");
    e.bit = static_cast<int>(r.integer("bit", -1, 15));
    e.kind = r.str("kind");
    e.state = r.str("state");
    e.text = r.str("text");
    // The tests below need real values; after a failed read the fields hold 0 or empty texts.
    if (!r.ok()) return std::nullopt;
    const bool link = e.kind == kLinkEventKind;
    // Bit -1 and the link kind belong together: a link event with bit 3 fails, and so does an
    // alarm event with bit -1. For alarms the kind text is not compared with the bit.
    if (link != (e.bit == -1)) {
        r.fail("\"bit\" " + std::to_string(e.bit) + " does not fit the kind \"" + e.kind + "\"");
    } else if (link ? (e.state != kLinked && e.state != kLost) : (e.state != kRaised && e.state != kCleared)) {
        r.fail("\"state\" \"" + e.state + "\" is not a state of a " + (link ? "link" : "alarm") + " event");
    }
    if (!r.ok()) return std::nullopt;
    return e;
}

std::optional<HealthEvent> decodeHealthEvent(std::string_view payload, std::string* why)
{
    Reader r(payload, why);
    HealthEvent e;
    e.tsId = static_cast<int>(r.integer("ts_id", kIdMin, kIdMax));
    e.groupId = static_cast<int>(r.integer("group_id", kIdMin, kIdMax));
    e.station = r.str("station");
    e.group = r.str("group");
    e.time = r.str("time");
    // The kind is checked below but not stored, since HealthEvent has just one.
    const std::string kind = r.str("kind");
    e.cell = static_cast<int>(r.integer("cell", 0, kIdMax));
    e.state = r.str("state");
    e.reasons = r.texts("reasons");
    e.text = r.str("text");
    if (!r.ok()) return std::nullopt;
    if (kind != kHealthEventKind)
        r.fail("\"kind\" \"" + kind + "\" is not " + kHealthEventKind);
    else if (e.state != kHealthNormal && e.state != kHealthWatch && e.state != kHealthAlarm)
        r.fail("\"state\" \"" + e.state + "\" is not a state of a health event");
    if (!r.ok()) return std::nullopt;
    return e;
}

std::optional<PollerStatus> decodeStatus(std::string_view payload, std::string* why)
{
    Reader r(payload, why);
    PollerStatus s;
    s.pollerId = r.str("poller_id");
    const std::string state = r.str("state");
    s.time = r.str("time");
    s.stations = r.str("stations");
    s.groups = static_cast<int>(r.integer("groups", -1, kIdMax));
    // Asks ok() first, so that a state that could not be read is not judged as a wrong word.
    if (r.ok() && state != "online" && state != "offline") r.fail("\"state\" \"" + state + "\" is not online or offline");
    if (!r.ok()) return std::nullopt;
    s.online = state == "online";
    return s;
}

// ---- Home Assistant discovery ----

std::vector<DiscoveryMessage> discoveryMessages(std::string_view prefix, std::string_view pollerId,
                                                const GroupState& s)
{
    const std::string node = "battmon_" + std::to_string(s.tsId) + "_" + std::to_string(s.groupId);
    // Ids of other sites on the same broker differ by their prefix.
    const std::string unique = topicLevel(normalPrefix(prefix)) + "_" + node;
    // For station 7, group 3 and prefix "site/a", node is "battmon_7_3" and unique is
    // "site_a_battmon_7_3"; the state topic is "site/a/7/3/state".
    const QString stateTopic = qText(stateTopicFor(prefix, s.tsId, s.groupId));
    // Both sensors carry this same block, and its identifier lets Home Assistant show them as one
    // device.
    QJsonObject device{
        {"identifiers", QJsonArray{qText(unique)}},
        {"name", qText(s.station + "-" + s.group)},
        {"manufacturer", "battmon"},
        {"model", "蓄电池组"},
    };
    auto sensor = [&](const char* object, const char* name, const char* deviceClass, const char* valueTemplate) {
        // Both sensors read the group's state topic and take their value from it by template; the
        // attributes come from the same payload. Availability follows the poller's status topic
        // instead, so when the poller goes offline its sensors become unavailable rather than keep
        // an old value.
        QJsonObject o{
            {"name", name},
            {"unique_id", qText(unique + "_" + object)},
            {"object_id", qText(node + "_" + object)},
            {"state_topic", stateTopic},
            {"json_attributes_topic", stateTopic},
            {"value_template", valueTemplate},
            {"payload_on", "ON"},
            {"payload_off", "OFF"},
            {"device_class", deviceClass},
            {"availability_topic", qText(statusTopic(prefix, pollerId))},
            {"availability_template", "{{ value_json.state }}"},
            {"payload_available", "online"},
            {"payload_not_available", "offline"},
            {"device", device},
        };
        return DiscoveryMessage{std::string(kDiscoveryPrefix) + "/binary_sensor/" + topicLevel(unique) + "/" + object +
                                    "/config",
                                compact(o)};
    };
    // ON means trouble for the "problem" class but a working link for "connectivity", so the alarm
    // sensor is ON for a nonzero word and the link sensor is ON while linked is true.
    return {
        sensor("alarm", "告警", "problem", "{{ 'ON' if value_json.alarm_word != 0 else 'OFF' }}"),
        sensor("link", "通讯", "connectivity", "{{ 'ON' if value_json.linked else 'OFF' }}"),
    };
}

}  // namespace bm::publish
