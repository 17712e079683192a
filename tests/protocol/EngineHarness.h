#pragma once
// Drives an ExchangeEngine with a fake clock: answers OpenLink, records what was sent and every
// action with its time, and routes good replies to a handler.
#include <functional>
#include <string>
#include <vector>

#include "protocol/ExchangeEngine.h"
#include "support/ReplyFrames.h"

namespace bmtest {

struct Sent {
    long atMs;
    std::string request;
};

class EngineHarness {
public:
    explicit EngineHarness(bm::ExchangeOptions options, bm::LinkTarget target);

    bm::ExchangeEngine engine;
    bm::Millis now{0};
    std::vector<Sent> sent;
    std::vector<std::string> trace;  // "<ms> <action>"
    std::vector<std::string> messages;  // "caption|text"
    int opens = 0;
    bool openFails = false;
    bool sendFails = false;
    std::function<void(const bm::act::GoodReply&)> onGood;

    void apply(const bm::Actions& actions);
    void start(const std::string& request, const std::string& tag, std::optional<int> delay = {});
    // Moves the clock to t, handling every deadline on the way at its own time.
    void advanceTo(long t);
    void advanceBy(long ms) { advanceTo(static_cast<long>(now.count()) + ms); }
    // Moves to the next deadline (if any) and handles it.
    bool step();
    void datagram(const bm::Bytes& b, const std::string& addr, int port);
    void datagram(const bm::Bytes& b) { datagram(b, engine.target().TS_Addr, engine.target().Port); }
    void serial(const bm::Bytes& b);
    std::vector<std::string> actionsNamed(const std::string& prefix) const;
};

}  // namespace bmtest
