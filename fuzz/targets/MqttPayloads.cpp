// What a broker delivers to a desk (topics and JSON payloads of any publisher on it), the broker
// URL of a command line or Mqtt.ini, and a poller's station list. A payload that decodes must
// encode and decode to the same value.
#include <cstdlib>

#include "FuzzInput.h"
#include "supervision/StationList.h"
#include "publish/MqttPayloads.h"
#include "publish/MqttSettings.h"

BATTMON_FUZZ_TARGET(MqttPayloads)
{
    using namespace bm::publish;
    bmfuzz::FuzzInput in(data, size);
    const std::string prefix = in.text(40);
    const std::string topic = in.text();
    const std::string payload = in.restText();

    ParseTopic(prefix, topic);
    PrefixProblem(prefix);
    TopicLevel(topic);
    std::string problem;
    ParseMqttUrl(topic, problem);
    bm::StationList::Parse(topic, problem);
    FullCollectTime(topic);

    if (auto s = DecodeState(payload))
        if (DecodeState(EncodeState(*s)) != s) std::abort();
    if (auto e = DecodeEvent(payload))
        if (DecodeEvent(EncodeEvent(*e)) != e) std::abort();
    if (auto st = DecodeStatus(payload))
        if (DecodeStatus(EncodeStatus(*st)) != st) std::abort();
    return 0;
}
