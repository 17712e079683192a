#pragma once
// Runs a battery-test chain on an ExchangeEngine with a fake clock, as TestRunner runs it on the
// event loop: OpenLink answered at once, every send recorded with its time, boxes recorded.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batterytest/TestChain.h"
#include "protocol/ExchangeEngine.h"

namespace bmtest {

struct SentAt {
    long atMs;
    std::string request;
    std::string tag;
};

class ChainHarness {
public:
    ChainHarness(bm::ExchangeOptions options, bm::LinkTarget target, bm::TestChain& chain);

    bm::ExchangeEngine engine;
    bm::TestChain& chain;
    bm::Millis now{0};
    std::vector<SentAt> sent;
    std::vector<std::string> messages;  // "caption|text"
    bool openFails = false;
    // Plays the unit: the answer to a send (none: silence), delivered replyMs later over the
    // target's link.
    std::function<std::optional<bm::Bytes>(const SentAt&)> unit;
    int replyMs = 10;

    void begin();
    void beginCancel();
    void cancel();
    void advanceTo(long t);
    void advanceBy(long ms) { advanceTo(static_cast<long>(now.count()) + ms); }
    void datagram(const bm::Bytes& b);
    void serial(const bm::Bytes& b);
    const bm::TestView& view() const { return chain.view(); }
    std::vector<long> sendTimes(const std::string& tag = {}) const;

private:
    struct Due {
        long atMs;
        bm::Bytes bytes;
    };
    std::vector<Due> due_;
    void apply(const bm::Actions& actions);
    void step(const bm::TestStep& s);
};

// The echo of a write as a unit of `extended` form sends it over UDP: the request's bytes, then
// the register address and 7E E7.
bm::Bytes writeEcho(const std::string& request, bool extended);

}  // namespace bmtest
