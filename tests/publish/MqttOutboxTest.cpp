/*
 * Checks the bounded queue that stands between publishing and the MQTT library. A message goes in
 * by push or pushFirst, is handed over by take, and then either leaves by acked or returns by
 * putBack. Waiting and handed-over messages count together against the bound.
 */
#include <gtest/gtest.h>

#include "publish/MqttOutbox.h"

using namespace bm::publish;

namespace {

MqttMessage Event(int n) { return {"e", std::to_string(n), 1, false}; }
MqttMessage State(const std::string& topic, int n) { return {topic, std::to_string(n), 1, true}; }

// Acknowledging each message at once leaves nothing counted against the bound, so a test can fill
// the same box again.
std::vector<std::string> drain(MqttOutbox& box)
{
    std::vector<std::string> out;
    while (auto m = box.take()) {
        out.push_back(m->topic + "=" + m->payload);
        box.acked();
    }
    return out;
}

TEST(MqttOutbox, KeepsOrderAndDropsTheOldestBeyondTheBound)
{
    MqttOutbox box(3);
    for (int i = 1; i <= 5; ++i) box.push(Event(i));
    EXPECT_EQ(box.takeLost(), 2u);
    // takeLost() reports the losses since its last call and starts again from zero, while
    // lostTotal() keeps the sum.
    EXPECT_EQ(box.takeLost(), 0u);
    EXPECT_EQ(box.lostTotal(), 2u);
    EXPECT_EQ(drain(box), (std::vector<std::string>{"e=3", "e=4", "e=5"}));
}

TEST(MqttOutbox, NewerRetainedStateReplacesTheWaitingOneWithoutLoss)
{
    MqttOutbox box(3);
    box.push(State("a", 1));
    box.push(Event(1));
    // The waiting a=1 is removed and a=2 joins at the end, behind e=1. With b=1 that makes three,
    // just within the bound.
    box.push(State("a", 2));
    box.push(State("b", 1));
    EXPECT_EQ(box.takeLost(), 0u);
    EXPECT_EQ(drain(box), (std::vector<std::string>{"e=1", "a=2", "b=1"}));
}

TEST(MqttOutbox, UnacknowledgedMessagesCountAgainstTheBound)
{
    MqttOutbox box(2);
    box.push(Event(1));
    box.push(Event(2));
    ASSERT_TRUE(box.take());
    ASSERT_TRUE(box.take());
    EXPECT_FALSE(box.take());  // two handed over, none acknowledged
    box.push(Event(3));        // nothing of the two in the library can be dropped: the new one goes
    EXPECT_EQ(box.takeLost(), 1u);
    EXPECT_FALSE(box.empty());
    // One acknowledgement frees one of the two places, so event 4 fits while another message is
    // still outstanding.
    box.acked();
    box.push(Event(4));
    EXPECT_EQ(box.takeLost(), 0u);
    auto m = box.take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload, "4");
    box.acked();
    box.acked();
    EXPECT_TRUE(box.empty());
}

TEST(MqttOutbox, StatusMadeAtConnection_GoesFirst_ReplacesTheOlderWaitingOne)
{
    MqttOutbox box(3);
    box.push(State("status", 1));  // queued while the broker was away
    box.push(Event(1));
    box.push(State("a", 1));
    // The box is full, but status=1 makes way for status=2, so nothing is lost.
    box.pushFirst(State("status", 2));
    EXPECT_EQ(box.takeLost(), 0u);
    EXPECT_EQ(drain(box), (std::vector<std::string>{"status=2", "e=1", "a=1"}));
    // Beyond the bound the oldest of the others goes, never the new one.
    box.push(Event(2));
    box.push(Event(3));
    box.push(Event(4));
    box.pushFirst(State("status", 3));
    EXPECT_EQ(box.takeLost(), 1u);
    EXPECT_EQ(drain(box), (std::vector<std::string>{"status=3", "e=3", "e=4"}));
}

TEST(MqttOutbox, RefusedMessageWaitsFirstInLine)
{
    MqttOutbox box(5);
    box.push(Event(1));
    box.push(Event(2));
    auto m = box.take();
    box.putBack(std::move(*m));
    // Putting the message back undoes the handover, so it no longer waits for an acknowledgement.
    EXPECT_EQ(box.handedOver(), 0u);
    EXPECT_EQ(drain(box), (std::vector<std::string>{"e=1", "e=2"}));
}

}  // namespace
