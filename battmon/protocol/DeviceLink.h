#pragma once
// The link to a station: a UDP endpoint or a serial port. The exchange engine decides when to
// open, send and close; a DeviceLink only does it and hands received bytes on.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "protocol/LinkTarget.h"

namespace bm {

class DeviceLink {
public:
    struct Received {
        bool serial = false;
        std::string peerAddr;  // UDP sender address as text
        int peerPort = 0;      // UDP sender port
        Bytes bytes;           // one datagram, or one serial reply (SerialReplyFramer says where it ends)
    };
    using Receiver = std::function<void(const Received&)>;
    // The open serial port failed by itself (the device behind it went away): the link has closed
    // it; the text says which and why.
    using LossHandler = std::function<void(const std::string&)>;

    virtual ~DeviceLink() = default;
    // UDP: bind the endpoint to t.Port, sharing the port number with others on this host but
    // not with another program of this system (that fails, and lastError names it). Bound there
    // already, it stays bound and drops what its peer sent meanwhile, as a fresh binding would.
    // Serial: open the port named by t.TS_Addr at t.BPS, 8N1, DTR and RTS on, no flow control.
    virtual bool open(const LinkTarget& t) = 0;
    // One datagram to t.TS_Addr:t.Port, or one write to the open serial port; a serial request
    // tells the link how long its reply is.
    virtual bool send(const LinkTarget& t, ByteView bytes) = 0;
    virtual void closeSerial() = 0;
    virtual void close() = 0;  // serial port and UDP endpoint
    // The IPv4 address a host name in TS_Addr resolved to, "" while none is known. Never waits.
    virtual std::string resolve(const std::string& tsAddr)
    {
        (void)tsAddr;
        return {};
    }
    // Looks these host names up afresh, in the background (the sweep does so once per sweep).
    virtual void lookUp(const std::vector<std::string>& tsAddrs) { (void)tsAddrs; }
    // What went wrong last, for developers (stderr, logs); the user sees the cycle's own texts.
    virtual std::string lastError() const = 0;

    void setReceiver(Receiver r) { receiver_ = std::move(r); }
    void setLossHandler(LossHandler h) { lost_ = std::move(h); }

protected:
    void deliver(const Received& r)
    {
        if (receiver_) receiver_(r);
    }
    void reportLoss(const std::string& why)
    {
        if (lost_) lost_(why);
    }

private:
    Receiver receiver_;
    LossHandler lost_;
};

}  // namespace bm
