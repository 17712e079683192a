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

    parseTopic(prefix, topic);
    prefixProblem(prefix);
    topicLevel(topic);
    std::string problem;
    parseMqttUrl(topic, problem);
    bm::StationList::parse(topic, problem);
    fullCollectTime(topic);

    if (auto s = decodeState(payload))
        if (decodeState(encodeState(*s)) != s) std::abort();
    if (auto e = decodeEvent(payload))
        if (decodeEvent(encodeEvent(*e)) != e) std::abort();
    if (auto st = decodeStatus(payload))
        if (decodeStatus(encodeStatus(*st)) != st) std::abort();
    return 0;
}
