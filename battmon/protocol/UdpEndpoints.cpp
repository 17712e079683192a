#include "protocol/UdpEndpoints.h"

#include <QNetworkProxy>

#include <algorithm>
#include <map>

#include "platform/OperationLogs.h"

namespace bm {
namespace {

// Every link of a thread runs on that thread's event loop, so the table needs no lock.
thread_local bool registryGone = false;
struct Registry {
    std::map<int, UdpEndpoint*> ports;  // an entry lives from the binding to the last user's leaving
    ~Registry() { registryGone = true; }
};
Registry& registry()
{
    thread_local Registry r;
    return r;
}

// The sender as the reply filter compares it: dotted decimal, built without QString.
std::string addressText(const QHostAddress& a)
{
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    if (!v4) return a.toString().toStdString();
    char buf[16];
    char* p = buf;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (ip >> shift) & 0xFF;
        if (part >= 100) *p++ = static_cast<char>('0' + part / 100);
        if (part >= 10) *p++ = static_cast<char>('0' + part / 10 % 10);
        *p++ = static_cast<char>('0' + part % 10);
        if (shift > 0) *p++ = '.';
    }
    return std::string(buf, p);
}

void logDropped(ByteView bytes)
{
    if (commLogEnabled()) WriteCommLog(droppedLogText(bytes));
}

}  // namespace

UdpEndpoint::UdpEndpoint(int port) : port_(port)
{
    // Stations are reached directly; without this every bind asks the system proxy resolver.
    socket_.setProxy(QNetworkProxy::NoProxy);
    buffer_.resize(kMaxDatagram);
    deliverTimer_.setSingleShot(true);
    deliverTimer_.setInterval(0);
    QObject::connect(&deliverTimer_, &QTimer::timeout, &socket_, [this] { deliverQueued(); });
    QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] { readDatagram(); });
    // Socket errors (an ICMP port-unreachable among them) never end receiving: the endpoint stays
    // bound and the next datagram is read as usual.
}

UdpEndpoint::~UdpEndpoint() { shutDown(); }

std::shared_ptr<UdpEndpoint> UdpEndpoint::join(int port, Member* m, std::string& error)
{
    auto& ports = registry().ports;
    std::shared_ptr<UdpEndpoint> e;
    if (auto it = ports.find(port); it != ports.end()) {
        e = it->second->shared_from_this();
    } else {
        if (port <= 0 || port > 65535) {
            error = "UDP port out of range: " + std::to_string(port);
            return nullptr;
        }
        e.reset(new UdpEndpoint(port));
        if (!e->bind(error)) return nullptr;
        ports[port] = e.get();
    }
    e->members_.push_back(m);
    return e;
}

std::vector<int> UdpEndpoint::portsInUse()
{
    std::vector<int> out;
    for (const auto& [port, e] : registry().ports) out.push_back(port);
    return out;
}

bool UdpEndpoint::bind(std::string& error)
{
    // The binding below is shared, so only the lock keeps another program of ours (unittool, a
    // second battmon) from taking this station's replies.
    if (!portLock_.acquire(port_)) {
        error = portLock_.error();
        return false;
    }
    // We listen on the station's own port number, beside whatever else uses it on this host.
    if (!socket_.bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(port_),
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        error = "cannot bind UDP port " + std::to_string(port_) + ": " + socket_.errorString().toStdString();
        portLock_.release();
        return false;
    }
    return true;
}

void UdpEndpoint::leave(Member* m)
{
    members_.erase(std::remove(members_.begin(), members_.end(), m), members_.end());
    for (auto it = queued_.begin(); it != queued_.end();) {
        auto& to = it->to;
        to.erase(std::remove(to.begin(), to.end(), m), to.end());
        if (to.empty()) {
            logDropped(it->datagram.bytes);
            it = queued_.erase(it);
        } else {
            ++it;
        }
    }
    if (members_.empty()) shutDown();
}

void UdpEndpoint::shutDown()
{
    deliverTimer_.stop();
    queued_.clear();
    socket_.close();
    portLock_.release();
    if (registryGone) return;
    auto& ports = registry().ports;
    if (auto it = ports.find(port_); it != ports.end() && it->second == this) ports.erase(it);
}

bool UdpEndpoint::readInto(DeviceLink::Received& r, std::optional<quint32>& fromIp)
{
    QHostAddress from;
    quint16 port = 0;
    const qint64 n = socket_.readDatagram(reinterpret_cast<char*>(buffer_.data()),
                                          static_cast<qint64>(buffer_.size()), &from, &port);
    if (n < 0) return false;  // an error report instead of data; the endpoint keeps receiving
    bool v4 = false;
    const quint32 ip = from.toIPv4Address(&v4);
    fromIp = v4 ? std::optional<quint32>(ip) : std::nullopt;
    r.peerAddr = addressText(from);
    r.peerPort = port;
    r.bytes.assign(buffer_.begin(), buffer_.begin() + n);
    return true;
}

// The links that sent to exactly this peer; failing those, the links that sent to its address
// (a station answering from another port is still that station, and the sweep says so).
std::vector<UdpEndpoint::Member*> UdpEndpoint::recipients(std::optional<quint32> fromIp, int fromPort) const
{
    std::vector<Member*> exact, sameAddress;
    if (!fromIp) return exact;
    for (Member* m : members_) {
        if (!m->hasPeer || m->peerIp != *fromIp) continue;
        (m->peerPort == fromPort ? exact : sameAddress).push_back(m);
    }
    return exact.empty() ? sameAddress : exact;
}

bool UdpEndpoint::isMember(const Member* m) const
{
    return std::find(members_.begin(), members_.end(), m) != members_.end();
}

void UdpEndpoint::handOn(const DeviceLink::Received& r, const std::vector<Member*>& to) const
{
    if (to.empty()) {
        logDropped(r.bytes);
        return;
    }
    // A receiver may close or destroy another link of the list meanwhile.
    for (Member* m : to)
        if (isMember(m) && m->take) m->take(r);
}

void UdpEndpoint::readDatagram()
{
    const auto keep = shared_from_this();  // a receiver may close the last link meanwhile
    // What a drain kept goes first: it came in before anything still on the socket.
    deliverQueued();
    if (!bound()) return;
    // One datagram a notification: reading it arms the notifier again, so the next one wakes the
    // loop once more. Asking first whether one is pending would cost a system call per datagram,
    // and one more that finds none.
    DeviceLink::Received r;
    std::optional<quint32> from;
    if (!readInto(r, from)) return;
    handOn(r, recipients(from, r.peerPort));
}

void UdpEndpoint::deliverQueued()
{
    if (queued_.empty()) return;
    const auto keep = shared_from_this();
    deliverTimer_.stop();
    while (!queued_.empty()) {
        Queued q = std::move(queued_.front());
        queued_.pop_front();
        handOn(q.datagram, q.to);
    }
}

void UdpEndpoint::drainFor(Member* m)
{
    // Kept for it by an earlier drain: as stale as what is still on the socket.
    for (auto it = queued_.begin(); it != queued_.end();) {
        auto& to = it->to;
        const auto mine = std::remove(to.begin(), to.end(), m);
        if (mine == to.end()) {
            ++it;
            continue;
        }
        to.erase(mine, to.end());
        if (to.empty()) {
            logDropped(it->datagram.bytes);
            it = queued_.erase(it);
        } else {
            ++it;
        }
    }
    while (socket_.hasPendingDatagrams()) {
        Queued q;
        std::optional<quint32> from;
        if (!readInto(q.datagram, from)) continue;
        q.to = recipients(from, q.datagram.peerPort);
        q.to.erase(std::remove(q.to.begin(), q.to.end(), m), q.to.end());
        if (q.to.empty()) {
            logDropped(q.datagram.bytes);
            continue;
        }
        queued_.push_back(std::move(q));
    }
    // Never handed on inside the caller's open: its receiver may not expect a reply yet.
    if (!queued_.empty() && !deliverTimer_.isActive()) deliverTimer_.start();
}

bool UdpEndpoint::send(Member* m, const QHostAddress& to, int port, ByteView bytes)
{
    m->hasPeer = true;
    m->peerIp = to.toIPv4Address();
    m->peerPort = static_cast<quint16>(port);
    const auto size = static_cast<qint64>(bytes.size());
    return socket_.writeDatagram(reinterpret_cast<const char*>(bytes.data()), size, to, static_cast<quint16>(port)) == size;
}

std::string UdpEndpoint::socketError() const { return socket_.errorString().toStdString(); }

}  // namespace bm
