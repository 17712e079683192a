/*
 * Connects a Station to UDP sockets and to a pseudo-terminal that stands in for a serial line.
 * Requests from both go through handle, and the replies are sent at once, after a delay, or, on a
 * serial line with a baud rate, in bursts released by a timer. The work is driven by Qt signals,
 * so a running event loop is needed. setBaud has to be called before openSerial, which creates the
 * pacing timer only if a rate is already set.
 */
#include "SimServer.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QtEndian>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace bsim {
namespace {

std::string peerText(const QHostAddress& a, quint16 port)
{
    return a.toString().toStdString() + ":" + std::to_string(port);
}

// Is some socket already bound to exactly this IPv4 address and port? Address sharing (which battmon
// needs) would let a second battsim bind it too and the two would split the datagrams between them, so
// look in the kernel's socket table first. Without that table nothing is refused.
bool takenExactly(const QHostAddress& host, quint16 port)
{
    bool ok = false;
    const quint32 ip = host.toIPv4Address(&ok);
    // The table read below lists IPv4 sockets only, and for port 0 the system picks a free port,
    // so there is nothing to compare.
    if (!ok || port == 0) return false;
    QFile table("/proc/net/udp");
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    // local_address is the address as the kernel stores it (network order read as a little-endian
    // number) and the port, both in hex: 127.0.0.2:4002 is 0200007F:0FA2.
    const QString want = QString("%1:%2")
                             .arg(qFromBigEndian(ip), 8, 16, QChar('0'))
                             .arg(port, 4, 16, QChar('0'))
                             .toUpper();
    table.readLine();  // column titles
    while (!table.atEnd()) {
        const QStringList cols = QString::fromLatin1(table.readLine()).simplified().split(' ');
        // Column 0 is the slot number and column 1 the local address; simplified() folds the
        // padding so that the split gives these positions.
        if (cols.size() > 1 && cols[1].toUpper() == want) return true;
    }
    return false;
}

// Call it straight after the failed system call, before another call can change errno.
std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// The clock of the line pacing; timerfd deadlines are set on the same clock.
std::int64_t monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

SimServer::SimServer(Station& station, bool logExchanges, QObject* parent)
    : QObject(parent), station_(station), log_(logExchanges)
{
    clock_.start();
}

SimServer::~SimServer()
{
    // The notifiers have no parent and must be deleted here, before their descriptors are closed,
    // so that none watches a closed descriptor. The UDP sockets are children of this object, and
    // Qt deletes them.
    delete pacingNotifier_;
    if (pacingTimer_ >= 0) ::close(pacingTimer_);
    delete ptyNotifier_;
    if (ptyMaster_ >= 0) ::close(ptyMaster_);
    if (ptySlave_ >= 0) ::close(ptySlave_);
}

void SimServer::log(const std::string& line) const
{
    if (!log_) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string SimServer::addUdp(const Endpoint& e)
{
    QHostAddress host;
    // Accepts numeric addresses only; a host name such as localhost is not looked up and ends in
    // the exception.
    if (!host.setAddress(QString::fromStdString(e.host)))
        throw std::runtime_error("not an IP address: " + e.host);
    if (takenExactly(host, e.port))
        throw std::runtime_error("UDP " + e.host + ":" + std::to_string(e.port) +
                                 " is already bound by another program (another battsim?)");
    auto ep = std::make_unique<UdpEndpoint>();
    ep->host = host;
    ep->socket = new QUdpSocket(this);
    // battmon binds the same port number on 0.0.0.0 with address sharing; both sides must share.
    if (!ep->socket->bind(host, e.port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        throw std::runtime_error("cannot bind UDP " + e.host + ":" + std::to_string(e.port) + ": " +
                                 ep->socket->errorString().toStdString());
    // The endpoint lives on the heap, so this pointer stays valid for the slot when udp_ grows and
    // moves its elements.
    UdpEndpoint* raw = ep.get();
    connect(ep->socket, &QUdpSocket::readyRead, this, [this, raw] { readUdp(raw); });
    // Asks the socket for the port, because with port 0 in the scenario only the socket knows
    // which one was chosen.
    const std::string bound = peerText(host, ep->socket->localPort());
    udp_.push_back(std::move(ep));
    return bound;
}

// Created on first use and then kept. Port 0 lets the system choose, so replies come from the
// right address but another port than the request was sent to.
QUdpSocket* SimServer::otherSocket(UdpEndpoint* ep)
{
    if (!ep->other) {
        ep->other = new QUdpSocket(this);
        if (!ep->other->bind(ep->host, 0)) log("cannot bind a second UDP port: " + ep->other->errorString().toStdString());
    }
    return ep->other;
}

void SimServer::readUdp(UdpEndpoint* ep)
{
    // One readyRead can stand for several datagrams, so the queue is emptied before returning.
    while (ep->socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = ep->socket->receiveDatagram();
        if (!d.isValid()) break;  // an error report (e.g. ICMP) rather than a datagram
        // Must outlive the span below, which only points into this buffer.
        const QByteArray data = d.data();
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                  static_cast<std::size_t>(data.size()));
        const QHostAddress peer = d.senderAddress();
        const quint16 port = static_cast<quint16>(d.senderPort());
        const std::string who = "udp " + peerText(peer, port);
        log("rx " + who + " " + hexOf(bytes));
        Exchange ex = handle(bytes, Link::Udp);
        if (ex.replies.empty()) log("-- " + who + " no reply: " + ex.note);
        for (Outgoing& out : ex.replies) {
            QUdpSocket* from = out.otherPort ? otherSocket(ep) : ep->socket;
            const QByteArray payload(reinterpret_cast<const char*>(out.bytes.data()), static_cast<qsizetype>(out.bytes.size()));
            const std::string line = "tx " + who + " " + hexOf(out.bytes) + (ex.note.empty() ? "" : " [" + ex.note + "]");
            // Captures by value, since a delayed call runs after this loop and its variables are
            // gone.
            auto send = [this, from, payload, peer, port, line] {
                log(line);
                from->writeDatagram(payload, peer, port);
            };
            // With this object as context, Qt drops the pending call if the server is destroyed
            // first. The loop does not wait, so later requests can be answered before a delayed
            // reply goes out.
            if (out.delayMs > 0) QTimer::singleShot(out.delayMs, this, send);
            else send();
        }
    }
}

Exchange SimServer::handle(std::span<const std::uint8_t> bytes, Link link)
{
    try {
        // Both links pass time from the same clock, in milliseconds since the constructor ran.
        return station_.handle(bytes, link, clock_.elapsed());
    } catch (const std::exception& e) {
        // A fault of the model: say so always, answer nothing, keep serving the other groups.
        std::fprintf(stderr, "battsim: request %s: %s\n", hexOf(bytes).c_str(), e.what());
        std::fflush(stderr);
        Exchange ex;
        ex.note = e.what();
        return ex;
    }
}

std::string SimServer::openSerial()
{
    ptyMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (ptyMaster_ < 0) throw std::runtime_error(errnoText("posix_openpt"));
    // The slave side cannot be opened until it has been granted and unlocked.
    if (::grantpt(ptyMaster_) != 0 || ::unlockpt(ptyMaster_) != 0) throw std::runtime_error(errnoText("grantpt/unlockpt"));
    const char* name = ::ptsname(ptyMaster_);
    if (!name) throw std::runtime_error(errnoText("ptsname"));
    // Copied because ptsname returns a static buffer that a later call may overwrite.
    const std::string path = name;
    // Keeping the slave side open here means that the master does not report a hang-up when the
    // client program closes its end, so clients can come and go.
    ptySlave_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (ptySlave_ < 0) throw std::runtime_error(errnoText(("open " + path).c_str()));
    termios t{};
    if (::tcgetattr(ptySlave_, &t) == 0) {
        ::cfmakeraw(&t);  // no echo, no line editing: frames are binary
        ::tcsetattr(ptySlave_, TCSANOW, &t);
    }
    // readPty reads until nothing is left; on a blocking descriptor its last read would stop the
    // event loop.
    const int flags = ::fcntl(ptyMaster_, F_GETFL);
    ::fcntl(ptyMaster_, F_SETFL, flags | O_NONBLOCK);
    ptyNotifier_ = new QSocketNotifier(ptyMaster_, QSocketNotifier::Read);
    connect(ptyNotifier_, &QSocketNotifier::activated, this, [this] { readPty(); });
    if (pacing_) {
        // Qt's timers count whole milliseconds; a character at 115200 baud takes 95 microseconds.
        pacingTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (pacingTimer_ < 0) throw std::runtime_error(errnoText("timerfd_create"));
        pacingNotifier_ = new QSocketNotifier(pacingTimer_, QSocketNotifier::Read);
        connect(pacingNotifier_, &QSocketNotifier::activated, this, [this] { writeDueBytes(); });
    }
    return path;
}

void SimServer::queuePaced(const Bytes& bytes, std::int64_t readyNs)
{
    pacing_->queue(bytes, readyNs);
    // The new bytes may be due before those the timer is set for, so the timer is set again after
    // each queueing.
    armPacing();
}

void SimServer::armPacing()
{
    const auto next = pacing_->nextNs();
    // Starts as all zeros, which disarms the timer if nothing is queued. The interval stays zero
    // too, so the timer fires once and writeDueBytes has to arm it again.
    itimerspec when{};
    if (next) {
        // An absolute time of 0 would disarm the timer: a burst already due fires at once.
        const std::int64_t at = std::max<std::int64_t>(*next, 1);
        // Splits nanoseconds into the two fields: 2500000000 becomes 2 s and 500000000 ns.
        when.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
    }
    ::timerfd_settime(pacingTimer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void SimServer::writeDueBytes()
{
    std::uint64_t expirations = 0;
    // Reading the counter makes the descriptor unreadable again; without it the notifier would
    // keep firing. The count itself is not needed, as take goes by the clock.
    [[maybe_unused]] const ssize_t n = ::read(pacingTimer_, &expirations, sizeof expirations);
    const Bytes due = pacing_->take(monotonicNs());
    if (!due.empty()) writePty(due);
    armPacing();
}

void SimServer::setBaud(int baud)
{
    if (baud <= 0) {
        pacing_.reset();
        return;
    }
    // Replaces an existing pacer together with its queue; a rate of 0 or less turns pacing off.
    pacing_.emplace(baud);
}

void SimServer::writePty(const Bytes& bytes)
{
    // The descriptor does not block, so a full buffer can take only part of the bytes. The rest is
    // logged as unwritten and not sent again.
    const ssize_t n = ::write(ptyMaster_, bytes.data(), bytes.size());
    if (n != static_cast<ssize_t>(bytes.size()))
        log("-- serial reply not written in full (" + std::to_string(n) + " of " + std::to_string(bytes.size()) +
            " bytes): " + (n < 0 ? std::strerror(errno) : "line busy"));
}

void SimServer::readPty()
{
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(ptyMaster_, buf, sizeof buf);
        if (n <= 0) break;  // EAGAIN: all read
        const std::int64_t now = clock_.elapsed();
        // Taken right after the read, so that the time spent on building replies does not add to
        // the paced delay.
        const std::int64_t nowNs = monotonicNs();
        // skipped() is a running total, so only the difference belongs to this read.
        const std::size_t skippedBefore = framer_.skipped();
        // Bytes arrive without frame boundaries: one read may bring several requests, or none that
        // is complete.
        const auto frames = framer_.feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)), now);
        if (framer_.skipped() != skippedBefore)
            log("-- serial skipped " + std::to_string(framer_.skipped() - skippedBefore) + " bytes");
        for (const Bytes& f : frames) {
            log("rx serial " + hexOf(f));
            Exchange ex = handle(f, Link::Serial);
            if (ex.replies.empty()) log("-- serial no reply: " + ex.note);
            for (Outgoing& out : ex.replies) {
                const std::string line = "tx serial " + hexOf(out.bytes) + (ex.note.empty() ? "" : " [" + ex.note + "]");
                if (pacing_) {
                    // The reply can start once the request has crossed the line.
                    log(line);
                    // At 115200 baud the 8 bytes of a request take about 0.76 ms; a reply delay of
                    // 20 then makes it 20.76 ms after the read.
                    queuePaced(out.bytes, nowNs + pacing_->charsNs(f.size()) + std::int64_t{out.delayMs} * 1'000'000);
                    continue;
                }
                // Copies the bytes, because ex is gone by the time a delayed call runs.
                auto send = [this, bytes = out.bytes, line] {
                    log(line);
                    writePty(bytes);
                };
                if (out.delayMs > 0) QTimer::singleShot(out.delayMs, this, send);
                else send();
            }
        }
    }
}

}  // namespace bsim
