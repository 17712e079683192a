#include "protocol/QtDeviceLink.h"

#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/OperationLogs.h"
#include "platform/SerialPortNames.h"

namespace bm {

QtDeviceLink::QtDeviceLink(QObject* parent) : QObject(parent)
{
    member_.take = [this](const Received& r) { deliver(r); };
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, &QtDeviceLink::serialSilence);
    connect(&serial_, &QSerialPort::readyRead, this, &QtDeviceLink::readSerial);
    connect(&serial_, &QSerialPort::errorOccurred, this, &QtDeviceLink::serialError);
    moreInput_.setSingleShot(true);
    connect(&moreInput_, &QTimer::timeout, this, &QtDeviceLink::readSerial);
    serial_.setReadBufferSize(kMaxSerialChunk);
    clock_.start();
}

QtDeviceLink::~QtDeviceLink() { close(); }

bool QtDeviceLink::fail(std::string what)
{
    error_ = std::move(what);
    return false;
}

namespace {
// Marks a call of ours to the port, so that an error it raises is reported by its result.
struct InCall {
    bool& flag;
    bool was;
    explicit InCall(bool& f) : flag(f), was(f) { flag = true; }
    ~InCall() { flag = was; }
};
}  // namespace

bool QtDeviceLink::open(const LinkTarget& t)
{
    InCall in(inCall_);
    return isSerialLink(t) ? openSerial(t) : openUdp(t);
}

void QtDeviceLink::serialError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || inCall_ || !serial_.isOpen()) return;
    // The device went away (an adapter pulled out, a peer that hung up): a port left open
    // would wake us for ever. It is closed; the next request opens it afresh.
    const std::string why = "serial port " + serial_.portName().toStdString() + " failed: " + serial_.errorString().toStdString();
    closeSerial();
    error_ = why;
    reportLoss(why);
}

bool QtDeviceLink::openUdp(const LinkTarget& t)
{
    if (endpoint_ && endpoint_->port() == t.Port) {
        // Open there already: the endpoint stays. Only what queued for this link meanwhile goes,
        // as with a fresh binding: a late answer to an earlier request is no reply to the next one.
        endpoint_->drainFor(&member_);
        return true;
    }
    leaveEndpoint();
    std::string why;
    endpoint_ = UdpEndpoint::join(t.Port, &member_, why);
    if (!endpoint_) return fail(why);
    // Another link may have kept the endpoint bound: what its socket holds from our peer is stale.
    endpoint_->drainFor(&member_);
    return true;
}

void QtDeviceLink::leaveEndpoint()
{
    if (!endpoint_) return;
    endpoint_->leave(&member_);
    endpoint_.reset();
}

bool QtDeviceLink::openSerial(const LinkTarget& t)
{
    closeSerial();
    const std::string device = serialDeviceName(t.TS_Addr);
    serial_.setPortName(QString::fromStdString(device));
    if (!serial_.setBaudRate(t.BPS)) return fail("baud rate " + std::to_string(t.BPS) + " refused for " + device);
    serial_.setDataBits(QSerialPort::Data8);
    serial_.setParity(QSerialPort::NoParity);
    serial_.setStopBits(QSerialPort::OneStop);
    serial_.setFlowControl(QSerialPort::NoFlowControl);
    if (!serial_.open(QIODevice::ReadWrite))
        return fail("cannot open " + t.TS_Addr + " (" + device + "): " + serial_.errorString().toStdString());
    // A pseudo-terminal refuses the modem lines; a real port takes them. Neither case matters
    // for the conversation.
    serial_.setDataTerminalReady(true);
    serial_.setRequestToSend(true);
    serial_.clearError();
    discardSerialInput();
    framer_.reset();
    framer_.setBaud(t.BPS);
    return true;
}

bool QtDeviceLink::send(const LinkTarget& t, ByteView bytes)
{
    InCall in(inCall_);
    if (isSerialLink(t)) return sendSerial(t, bytes);
    // The engine has read TS_Addr as an address or found what its name resolved to; the text
    // itself never reaches the socket layer, which would read "010" as octal.
    std::string peer = t.PeerAddr;
    if (peer.empty()) peer = dottedQuad(t.TS_Addr).value_or("");
    if (peer.empty()) return fail("no address for \"" + t.TS_Addr + "\": " + names_.problem(t.TS_Addr));
    if (peer != peerText_) {
        // One station is asked many times in a row: its address is read once.
        QHostAddress addr;
        if (!addr.setAddress(QString::fromStdString(peer)) || addr.protocol() != QAbstractSocket::IPv4Protocol)
            return fail("not an IPv4 address: \"" + peer + "\"");
        peerText_ = peer;
        peerAddr_ = addr;
    }
    if (!endpoint_ || !endpoint_->bound()) return fail("UDP endpoint is not bound");
    if (!endpoint_->send(&member_, peerAddr_, t.Port, bytes))
        return fail("send to " + peer + ":" + std::to_string(t.Port) + " failed: " + endpoint_->socketError());
    return true;
}

bool QtDeviceLink::sendSerial(const LinkTarget& t, ByteView bytes)
{
    if (!serial_.isOpen()) return fail("serial port " + t.TS_Addr + " is not open");
    // A late answer to an earlier request must not be read as the answer to this one.
    discardSerialInput();
    framed(framer_.sent(bytes));
    // Straight to the port while nothing waits in Qt's write buffer: a request fits the line's own
    // buffer, and the port's write notifier is not switched on and off for every request.
    std::size_t done = 0;
    if (serial_.bytesToWrite() == 0) {
        const ssize_t n = ::write(serial_.handle(), bytes.data(), bytes.size());
        if (n > 0) {
            done = static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            const std::string why = std::strerror(errno);
            closeSerial();
            return fail("write to " + t.TS_Addr + " failed: " + why);
        }
    }
    if (done == bytes.size()) return true;
    const auto rest = static_cast<qint64>(bytes.size() - done);
    if (serial_.write(reinterpret_cast<const char*>(bytes.data() + done), rest) != rest) {
        const std::string why = serial_.errorString().toStdString();
        closeSerial();
        return fail("write to " + t.TS_Addr + " failed: " + why);
    }
    serial_.flush();
    return true;
}

void QtDeviceLink::lookUp(const std::vector<std::string>& tsAddrs)
{
    for (const auto& a : tsAddrs)
        if (!isSerialLink(a) && !dottedQuad(a) && !a.empty()) names_.refresh(a);
}

SerialReplyFramer::Micros QtDeviceLink::elapsed() const
{
    return SerialReplyFramer::Micros(clock_.nsecsElapsed() / 1000);
}

void QtDeviceLink::readSerial()
{
    if (!serial_.isOpen()) return;
    std::uint8_t buf[kMaxSerialChunk];
    const qint64 got = serial_.read(reinterpret_cast<char*>(buf), kMaxSerialChunk);
    if (got <= 0) return;
    framed(framer_.received(elapsed(), ByteView(buf, static_cast<std::size_t>(got))));
    // A line that never falls silent is read chunk by chunk, each through the event loop.
    if (serial_.isOpen() && serial_.bytesAvailable() > 0) moreInput_.start(0);
}

void QtDeviceLink::serialSilence() { framed(framer_.timeout(elapsed())); }

void QtDeviceLink::framed(const SerialReplyFramer::Outputs& outputs)
{
    for (const auto& o : outputs) {
        if (o.skipped) {
            if (commLogEnabled()) WriteCommLog(skippedLogText(o.bytes));
            continue;
        }
        Received r;
        r.serial = true;
        r.bytes = o.bytes;
        deliver(r);
    }
    // The receiver may have sent, closed or reopened meanwhile: the framer's state is current.
    if (const auto due = framer_.deadline()) {
        const auto wait = *due - elapsed();
        silence_.start(static_cast<int>(std::max<std::int64_t>(0, (wait.count() + 999) / 1000)));
    } else {
        silence_.stop();
    }
}

void QtDeviceLink::discardSerialInput()
{
    moreInput_.stop();
    serial_.clear(QSerialPort::Input);
    serial_.readAll();
}

void QtDeviceLink::closeSerial()
{
    InCall in(inCall_);
    silence_.stop();
    moreInput_.stop();
    framer_.reset();
    if (serial_.isOpen()) serial_.close();
    serial_.clearError();
}

void QtDeviceLink::close()
{
    closeSerial();
    leaveEndpoint();
}

}  // namespace bm
