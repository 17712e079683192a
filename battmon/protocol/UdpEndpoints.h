#pragma once
// The UDP endpoints of one thread, one per local port, shared by every QtDeviceLink of the thread
// that talks through that port. Two sockets of one process on one port would take each other's
// datagrams, so the links share the socket and the port lock, and each datagram goes to the link
// whose peer sent it.
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/UdpPortLock.h"
#include "protocol/DeviceLink.h"

namespace bm {

class UdpEndpoint : public std::enable_shared_from_this<UdpEndpoint> {
public:
    // The largest UDP payload over IPv4: no datagram is ever cut.
    static constexpr std::size_t kMaxDatagram = 65507;

    // A user of the endpoint: a link, its last peer and where its datagrams go.
    struct Member {
        bool hasPeer = false;  // nothing sent yet: no datagram is for it
        quint32 peerIp = 0;
        quint16 peerPort = 0;
        std::function<void(const DeviceLink::Received&)> take;
    };

    // The endpoint of `port` on this thread, with `m` among its users; bound (and the port lock
    // taken) by its first user. Null when that fails, with why in `error`.
    static std::shared_ptr<UdpEndpoint> join(int port, Member* m, std::string& error);
    // The ports with an endpoint on this thread.
    static std::vector<int> portsInUse();

    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;
    ~UdpEndpoint();

    // `m` goes; the last user closes the socket and lets the port go.
    void leave(Member* m);
    // What queued for `m` since its last request is no reply to its next one: dropped. What
    // queued for the others is kept for them, in order, and handed on from the event loop.
    void drainFor(Member* m);
    // One datagram to `to`:`port`, which becomes m's peer; false when the socket refused it.
    bool send(Member* m, const QHostAddress& to, int port, ByteView bytes);
    std::string socketError() const;

    int port() const { return port_; }
    bool bound() const { return socket_.state() == QAbstractSocket::BoundState; }

private:
    struct Queued {
        DeviceLink::Received datagram;
        std::vector<Member*> to;
    };

    explicit UdpEndpoint(int port);
    bool bind(std::string& error);
    void shutDown();
    void readDatagram();
    // Reads one datagram; false when there was none (or an error report instead).
    bool readInto(DeviceLink::Received& r, std::optional<quint32>& fromIp);
    std::vector<Member*> recipients(std::optional<quint32> fromIp, int fromPort) const;
    bool isMember(const Member* m) const;
    void handOn(const DeviceLink::Received& r, const std::vector<Member*>& to) const;
    void deliverQueued();

    int port_;
    QUdpSocket socket_;
    common::UdpPortLock portLock_;  // held while the socket is bound
    std::vector<Member*> members_;
    std::deque<Queued> queued_;  // found by a drain for others; delivered before the next read
    QTimer deliverTimer_;
    Bytes buffer_;  // receive buffer, as large as any datagram
};

}  // namespace bm
