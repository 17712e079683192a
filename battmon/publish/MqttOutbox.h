#pragma once
// Messages on their way to the broker, bounded: those waiting (the broker is away, or too many
// are unacknowledged) and those handed to the client library and not yet acknowledged count
// together against the bound. A retained message replaces a waiting one of the same topic (the
// broker would keep only the newer anyway, and the older must not arrive after it); beyond the bound the oldest waiting message is
// dropped and counted. Not thread-safe: its owner locks.
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace bm::publish {

struct MqttMessage {
    std::string topic;
    std::string payload;
    int qos = 1;
    bool retain = false;
};

class MqttOutbox {
public:
    explicit MqttOutbox(std::size_t limit) : limit_(limit < 1 ? 1 : limit) {}

    void push(MqttMessage m);
    // A message to go before every waiting one (made when a connection begins); as a retained
    // message it replaces a waiting one of its topic, which is older. Beyond the bound the
    // oldest of the others is dropped.
    void pushFirst(MqttMessage m);
    // The next waiting message, when one waits and fewer than the bound are unacknowledged; it
    // then counts as handed over until acked() (or returned with putBack()).
    std::optional<MqttMessage> take();
    // The library refused a message just taken: it waits again, first in line.
    void putBack(MqttMessage m);
    void acked();

    std::size_t waiting() const { return waiting_.size(); }
    std::size_t handedOver() const { return handed_; }
    std::size_t limit() const { return limit_; }
    bool empty() const { return waiting_.empty() && handed_ == 0; }
    // Dropped since the last call.
    std::uint64_t takeLost();
    std::uint64_t lostTotal() const { return lostTotal_; }

private:
    void dropOldest();
    void dropWaitingRetained(const std::string& topic);

    std::size_t limit_;
    std::list<MqttMessage> waiting_;
    // Waiting retained messages by topic.
    std::unordered_map<std::string, std::list<MqttMessage>::iterator> retained_;
    std::size_t handed_ = 0;
    std::uint64_t lost_ = 0;
    std::uint64_t lostTotal_ = 0;
};

}  // namespace bm::publish
