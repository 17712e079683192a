/*
 * Keeps waiting messages in a list, counts those handed over, and drops from the old end when both
 * exceed the limit. retained_ points into the list, so every step that adds or removes a retained
 * message must update both.
 */
#include "publish/MqttOutbox.h"

namespace bm::publish {

void MqttOutbox::dropWaitingRetained(const std::string& topic)
{
    if (auto it = retained_.find(topic); it != retained_.end()) {
        waiting_.erase(it->second);
        retained_.erase(it);
    }
}

void MqttOutbox::push(MqttMessage m)
{
    if (m.retain) dropWaitingRetained(m.topic);
    // With limit 3, two handed over and one waiting, a push makes 4 and the older waiting message
    // goes. With three handed over, the new message itself goes.
    waiting_.push_back(std::move(m));
    if (waiting_.back().retain) retained_[waiting_.back().topic] = std::prev(waiting_.end());
    while (!waiting_.empty() && waiting_.size() + handed_ > limit_) dropOldest();
}

void MqttOutbox::pushFirst(MqttMessage m)
{
    if (m.retain) dropWaitingRetained(m.topic);
    waiting_.push_front(std::move(m));
    if (waiting_.front().retain) retained_[waiting_.front().topic] = waiting_.begin();
    // Stops at one waiting message, so the one just put first survives even when handed_ fills the
    // limit.
    while (waiting_.size() > 1 && waiting_.size() + handed_ > limit_) {
        auto second = std::next(waiting_.begin());
        if (second->retain) retained_.erase(second->topic);
        waiting_.erase(second);
        ++lost_;
        ++lostTotal_;
    }
}

void MqttOutbox::dropOldest()
{
    auto& front = waiting_.front();
    if (front.retain) retained_.erase(front.topic);
    waiting_.pop_front();
    ++lost_;
    ++lostTotal_;
}

std::optional<MqttMessage> MqttOutbox::take()
{
    if (waiting_.empty() || handed_ >= limit_) return std::nullopt;
    MqttMessage m = std::move(waiting_.front());
    if (m.retain) retained_.erase(m.topic);
    waiting_.pop_front();
    ++handed_;
    return m;
}

void MqttOutbox::putBack(MqttMessage m)
{
    if (handed_ > 0) --handed_;
    // The older message ends here without counting as lost.
    if (m.retain && retained_.count(m.topic)) return;  // a newer one of the topic waits already
    waiting_.push_front(std::move(m));
    if (waiting_.front().retain) retained_[waiting_.front().topic] = waiting_.begin();
}

void MqttOutbox::acked()
{
    if (handed_ > 0) --handed_;
}

std::uint64_t MqttOutbox::takeLost()
{
    const auto n = lost_;
    lost_ = 0;
    return n;
}

}  // namespace bm::publish
