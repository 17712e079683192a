/*
 * Checks the texts exchanged over MQTT: topics built from a prefix and numbers and parsed back,
 * and JSON payloads for group states, alarm and link events, health events and poller status.
 * Values are encoded, looked at field by field through Qt's own JSON parser and decoded again to
 * an equal value. Damaged variants must be refused, mostly with a reason. The last test covers the
 * Home Assistant discovery messages built from the same state.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "publish/MqttPayloads.h"

using namespace bm::publish;

namespace {

// Text that is not a JSON object gives an empty object here, so the field checks that follow fail
// instead of crashing.
QJsonObject obj(const std::string& json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

TEST(MqttTopics, PrefixJoinsWithExactlyOneSlash)
{
    struct Case {
        const char* prefix;
        const char* state;
    } cases[] = {
        {"battmon/", "battmon/3/2/state"},
        {"battmon", "battmon/3/2/state"},
        {"site/a//", "site/a/3/2/state"},
        {"", "3/2/state"},
        {"/", "3/2/state"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stateTopicFor(c.prefix, 3, 2), c.state) << c.prefix;
        // The same raw prefix is used for parsing, so each spelling of it must work in both
        // directions.
        auto ref = parseTopic(c.prefix, c.state);
        ASSERT_TRUE(ref) << c.prefix;
        EXPECT_EQ(ref->kind, TopicRef::Kind::State);
        EXPECT_EQ(ref->tsId, 3);
        EXPECT_EQ(ref->groupId, 2);
    }
    EXPECT_EQ(eventTopic("battmon/", 17, 4), "battmon/17/4/event");
    // A slash in the poller's name would add a topic level, and # is an MQTT wildcard, so both
    // become underscores; the hyphen stays.
    EXPECT_EQ(statusTopic("battmon/", "host-1/a#b"), "battmon/pollers/host-1_a_b/status");
    EXPECT_EQ(allTopics("battmon/"), "battmon/#");
}

TEST(MqttTopics, ParseTakesOnlyOurTopics)
{
    auto status = parseTopic("battmon/", "battmon/pollers/pc-7/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, TopicRef::Kind::Status);
    EXPECT_EQ(status->pollerId, "pc-7");
    // The prefix may lack its slash here too, and a negative station number is valid.
    auto event = parseTopic("battmon", "battmon/-1/2/event");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, TopicRef::Kind::Event);
    EXPECT_EQ(event->tsId, -1);
    // Numbers are taken in one spelling only: 01 and +1 are refused, as is 99999999999, which does
    // not fit in 32 bits. The prefix must match as a whole level, so battmonx is foreign, and
    // empty or extra levels are refused too.
    for (const char* t : {"battmon/1/2/other", "battmon/1/2", "battmon/1/2/state/x", "battmon/x/2/state",
                          "battmon/01/2/state", "battmon/+1/2/state", "battmon/99999999999/2/state",
                          "other/1/2/state", "battmonx/1/2/state", "battmon/pollers//status", "battmon//2/state",
                          "battmon"})
        EXPECT_FALSE(parseTopic("battmon/", t)) << t;
}

TEST(MqttTopics, PrefixWithWildcardsIsAProblem)
{
    EXPECT_EQ(prefixProblem("battmon/"), "");
    EXPECT_NE(prefixProblem("battmon/+"), "");
    EXPECT_NE(prefixProblem("#"), "");
    // The length is given because a string built from the bare literal would end at the zero byte
    // and be just "a".
    EXPECT_NE(prefixProblem(std::string("a\0b", 3)), "");
}

TEST(MqttTopics, TopicLevelIsCutAtACharacterBoundary)
{
    std::string id;
    // Thirty characters make 90 bytes, beyond the limit of 64. As 64 is no multiple of 3, a plain
    // cut would split a character; at most 21 whole ones, 63 bytes, fit.
    for (int i = 0; i < 30; ++i) id += "站";  // three bytes each
    const auto level = topicLevel(id);
    EXPECT_LE(level.size(), 64u);
    EXPECT_EQ(level.size() % 3, 0u);
    // An empty name still has to fill its level, since parseTopic refuses a status topic with an
    // empty one.
    EXPECT_EQ(topicLevel(""), "_");
    EXPECT_EQ(topicLevel("a b\tc"), "a_b_c");
}

GroupState sampleState()
{
    GroupState s;
    s.tsId = 1;
    s.groupId = 2;
    s.station = "一号变电站";
    s.group = "1#电池组";
    // 0x0011 is 17 and has bits 0 and 4 set, so the state carries two alarm kinds.
    s.alarmWord = 0x0011;
    s.alarms = alarmKindsOf(0x0011);
    s.linked = true;
    s.collectTime = fullCollectTime("24-12-15 10:45:07");
    return s;
}

TEST(MqttPayloads, StateHasTheFieldsDesksRead)
{
    const auto json = encodeState(sampleState());
    const auto o = obj(json);
    EXPECT_EQ(o.value("alarm_word").toInt(), 17);
    EXPECT_EQ(o.value("alarms").toArray().size(), 2);
    EXPECT_EQ(o.value("alarms").toArray().at(0).toString(), QString("单体电压"));
    EXPECT_EQ(o.value("alarms").toArray().at(1).toString(), QString("组压"));
    EXPECT_EQ(o.value("linked").toBool(), true);
    EXPECT_EQ(o.value("collect_time").toString(), QString("2024-12-15 10:45:07"));
    EXPECT_EQ(o.value("station").toString(), QString("一号变电站"));
    EXPECT_EQ(o.value("group").toString(), QString("1#电池组"));
    EXPECT_EQ(o.value("ts_id").toInt(), 1);
    EXPECT_EQ(o.value("group_id").toInt(), 2);
    // Comparing whole states also covers fields that are not looked at one by one above.
    EXPECT_EQ(decodeState(json), sampleState());
}

TEST(MqttPayloads, StateNamesItsPoller_APayloadWithoutOneStillDecodes)
{
    auto s = sampleState();
    s.pollerId = "room1";
    const auto json = encodeState(s);
    EXPECT_EQ(obj(json).value("poller_id").toString(), QString("room1"));
    EXPECT_EQ(decodeState(json), s);
    // What pollers published before they named themselves.
    s.pollerId.clear();
    // An empty poller id is left out of the JSON, not written as an empty string, and a missing
    // key decodes to an empty id again.
    EXPECT_FALSE(obj(encodeState(s)).contains("poller_id"));
    EXPECT_EQ(decodeState(encodeState(s)), s);
}

TEST(MqttPayloads, NeverAnsweredGroupHasNullCollectTime)
{
    GroupState s;
    s.tsId = 4;
    s.groupId = 1;
    const auto json = encodeState(s);
    // Qt returns an undefined value for a missing key, and that is not null. This check therefore
    // also proves that the key is written.
    EXPECT_TRUE(obj(json).value("collect_time").isNull());
    EXPECT_EQ(decodeState(json), s);
}

TEST(MqttPayloads, EventsRoundTrip)
{
    GroupEvent alarm{1, 2, "一号站", "1#电池组", "2024-12-15 10:46:00", 0, "单体电压", kRaised,
                     "一号站-1#电池组 单体电压 告警"};
    // A link event belongs to no alarm bit and carries -1 in its place, while 0 in the event above
    // is a real bit.
    GroupEvent link{1, 2, "一号站", "1#电池组", "2024-12-15 10:46:00", -1, kLinkEventKind, kLost,
                    "一号站-1#电池组 通讯 连接失败"};
    for (const auto& e : {alarm, link}) {
        std::string why;
        EXPECT_EQ(decodeEvent(encodeEvent(e), &why), e) << why;
    }
    const auto o = obj(encodeEvent(alarm));
    EXPECT_EQ(o.value("kind").toString(), QString("单体电压"));
    EXPECT_EQ(o.value("state").toString(), QString("raised"));
    EXPECT_EQ(o.value("text").toString(), QString("一号站-1#电池组 单体电压 告警"));
    EXPECT_EQ(o.value("time").toString(), QString("2024-12-15 10:46:00"));
}

TEST(MqttPayloads, HealthEventsSayCellStateAndReasons_AndRoundTrip)
{
    const HealthEvent e{1, 2, "一号变电站", "1#电池组", "2026-03-01 10:00:00", 5, kHealthWatch,
                        {"内阻超基准 +24.9%", "浮充电压偏离中位数 +62 mV"},
                        "一号变电站-1#电池组 健康 第5节 关注: 内阻超基准 +24.9%；浮充电压偏离中位数 +62 mV"};
    const auto o = obj(encodeHealthEvent(e));
    EXPECT_EQ(o.value("kind").toString(), QString("health"));
    EXPECT_EQ(o.value("ts_id").toInt(), 1);
    EXPECT_EQ(o.value("group_id").toInt(), 2);
    EXPECT_EQ(o.value("cell").toInt(), 5);
    EXPECT_EQ(o.value("state").toString(), QString("watch"));
    EXPECT_EQ(o.value("reasons").toArray(), (QJsonArray{"内阻超基准 +24.9%", "浮充电压偏离中位数 +62 mV"}));
    EXPECT_FALSE(o.contains("bit"));
    std::string why;
    EXPECT_EQ(decodeHealthEvent(encodeHealthEvent(e), &why), e) << why;
    // Cell 0 stands for the whole group, and a return to normal has no reasons.
    HealthEvent normal{1, 2, "一号变电站", "1#电池组", "2026-03-01 11:00:00", 0, kHealthNormal, {},
                       "一号变电站-1#电池组 健康 整组 正常"};
    EXPECT_EQ(decodeHealthEvent(encodeHealthEvent(normal), &why), normal) << why;
    // Not an alarm event: a reader of those refuses it rather than half-reading it.
    EXPECT_FALSE(decodeEvent(encodeHealthEvent(e)));

    // Each variant is a copy of the valid object with one field changed, so a refusal can only
    // come from that field.
    auto with = [&](const char* key, QJsonValue v) {
        auto x = o;
        x.insert(key, v);
        return QJsonDocument(x).toJson(QJsonDocument::Compact).toStdString();
    };
    for (const auto& bad : {with("state", "关注"), with("kind", "单体电压"), with("cell", -1), with("cell", 1.5),
                            with("reasons", "内阻超基准"), with("reasons", QJsonArray{1})}) {
        // Cleared for each case, so that a reason left from the one before cannot satisfy the
        // check below.
        why.clear();
        EXPECT_FALSE(decodeHealthEvent(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(MqttPayloads, StatusRoundTrip)
{
    PollerStatus s{"pc-1", true, "2024-12-15 10:45:07", "1-50,77", 120};
    EXPECT_EQ(decodeStatus(encodeStatus(s)), s);
    // The flag is written as a word, online or offline, and the decoder accepts no other word.
    EXPECT_EQ(obj(encodeStatus(s)).value("state").toString(), QString("online"));
    s.online = false;
    EXPECT_EQ(obj(encodeStatus(s)).value("state").toString(), QString("offline"));
}

TEST(MqttPayloads, GarbageIsRefusedWithAReason)
{
    const auto good = obj(encodeState(sampleState()));
    auto with = [&](const char* key, QJsonValue v) {
        auto o = good;
        // An undefined value asks for the key to be removed, which keeps a missing field apart
        // from one that is present but null.
        if (v.isUndefined())
            o.remove(key);
        else
            o.insert(key, v);
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    };
    // The cases sit at the edges of what is allowed: 65536 is one more than 16 bits hold, 1.5 is
    // no whole number, "17" is a string, and 1e12 is too large for a 32-bit station number. The
    // text with a zero byte needs its explicit length to keep all three characters. The last case
    // is one byte over the size limit.
    const std::string cases[] = {
        "",
        "not json",
        "[1,2]",
        "{\"alarm_word\":",
        std::string("{\0}", 3),
        with("alarm_word", 65536),
        with("alarm_word", -1),
        with("alarm_word", 1.5),
        with("alarm_word", "17"),
        with("alarm_word", QJsonValue::Undefined),
        with("linked", 1),
        with("alarms", "单体电压"),
        with("alarms", QJsonArray{1}),
        with("ts_id", 1e12),
        with("station", QJsonValue::Null),
        with("collect_time", 5),
        with("poller_id", 7),
        with("poller_id", QJsonValue::Null),
        std::string(kMaxPayloadBytes + 1, ' '),
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(decodeState(c, &why)) << c;
        EXPECT_FALSE(why.empty()) << c;
    }
}

TEST(MqttPayloads, EventStateMustFitItsKind)
{
    // An alarm kind combined with a link state. Encoding does not check the pair, so the decoder
    // has to refuse it and name the field.
    GroupEvent e{1, 2, "a", "b", "t", 0, "单体电压", kLinked, "x"};
    std::string why;
    EXPECT_FALSE(decodeEvent(encodeEvent(e), &why));
    EXPECT_NE(why.find("state"), std::string::npos);
    // Here kind and state agree, but a link event must carry bit -1 and this one has 3.
    e = {1, 2, "a", "b", "t", 3, kLinkEventKind, kLost, "x"};
    EXPECT_FALSE(decodeEvent(encodeEvent(e)));
    EXPECT_FALSE(decodeStatus("{\"poller_id\":\"p\",\"state\":\"maybe\",\"time\":\"\",\"stations\":\"\",\"groups\":1}"));
}

TEST(MqttPayloads, CollectTimeGetsItsCenturyOnlyInTheSweepForm)
{
    EXPECT_EQ(fullCollectTime("24-12-15 10:45:07"), "2024-12-15 10:45:07");
    EXPECT_EQ(fullCollectTime(""), "");
    // Only the exact form with two digits in each place gets "20" in front. A three-digit year, a
    // one-digit second or another separator leaves the text as it came.
    EXPECT_EQ(fullCollectTime("153-12-15 10:45:0"), "153-12-15 10:45:0");
    EXPECT_EQ(fullCollectTime("24-12-15x10:45:07"), "24-12-15x10:45:07");
}

TEST(MqttPayloads, AlarmKindsFollowTheWordsBits)
{
    EXPECT_TRUE(alarmKindsOf(0).empty());
    // 0x400F has bits 0 to 3 and bit 14 set, which gives five kinds, listed from the lowest bit
    // up.
    EXPECT_EQ(alarmKindsOf(0x400F), (std::vector<std::string>{"单体电压", "单体内阻", "连接条电阻", "电池温度",
                                                              "电池剩余容量低"}));
}

TEST(MqttDiscovery, EachGroupIsADeviceWithAlarmAndLinkSensors)
{
    // The alarm sensor comes first and the link sensor second. Their topics share the part ending
    // in station 1 and group 2, and differ only in the level after it.
    const auto msgs = discoveryMessages("battmon/", "pc-1", sampleState());
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].topic, "homeassistant/binary_sensor/battmon_battmon_1_2/alarm/config");
    EXPECT_EQ(msgs[1].topic, "homeassistant/binary_sensor/battmon_battmon_1_2/link/config");
    const auto o = obj(msgs[0].payload);
    EXPECT_EQ(o.value("state_topic").toString(), QString("battmon/1/2/state"));
    // The availability topic is the status topic of the poller named in the call, which ties the
    // sensor to that poller's online state.
    EXPECT_EQ(o.value("availability_topic").toString(), QString("battmon/pollers/pc-1/status"));
    EXPECT_EQ(o.value("device_class").toString(), QString("problem"));
    EXPECT_EQ(o.value("device").toObject().value("name").toString(), QString("一号变电站-1#电池组"));
    EXPECT_EQ(obj(msgs[1].payload).value("device_class").toString(), QString("connectivity"));
}

}  // namespace
