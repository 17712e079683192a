#pragma once
// A DeviceLink for unit tests: records every open and write, feeds replies as if they came from
// the line, and fails opens or writes on demand. `onWrite` lets a test play the station.
#include <functional>
#include <string>
#include <vector>

#include "protocol/DeviceLink.h"

namespace bmtest {

class FakeDeviceLink : public bm::DeviceLink {
public:
    struct Written {
        bm::LinkTarget target;
        bm::Bytes bytes;
    };

    bool open(const bm::LinkTarget& t) override;
    bool send(const bm::LinkTarget& t, bm::ByteView bytes) override;
    void closeSerial() override { ++serialCloses; }
    void close() override { ++closes; }
    std::string lastError() const override { return error; }

    // Delivers bytes as a datagram from addr:port, or as one serial reply.
    void feedDatagram(const bm::Bytes& bytes, const std::string& addr, int port);
    void feedSerial(const bm::Bytes& bytes);
    // The serial device goes away, as a pulled adapter does.
    void loseSerial(const std::string& why) { reportLoss(why); }

    bool failOpen = false;
    bool failSend = false;
    std::string error;
    std::vector<bm::LinkTarget> opens;
    std::vector<Written> written;
    int serialCloses = 0;
    int closes = 0;
    std::function<void(const Written&)> onWrite;
};

}  // namespace bmtest
