#include "protocol/QtDeviceLink.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkProxy>

#include "platform/SerialPortNames.h"

namespace bm {

QtDeviceLink::QtDeviceLink(QObject* parent) : QObject(parent)
{
    // Stations are reached directly; without this every bind asks the system proxy resolver.
    udp_.setProxy(QNetworkProxy::NoProxy);
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, &QtDeviceLink::serialReplyEnded);
    connect(&udp_, &QUdpSocket::readyRead, this, &QtDeviceLink::readDatagrams);
    connect(&serial_, &QSerialPort::readyRead, this, &QtDeviceLink::readSerial);
    connect(&serial_, &QSerialPort::errorOccurred, this, &QtDeviceLink::serialError);
    moreInput_.setSingleShot(true);
    connect(&moreInput_, &QTimer::timeout, this, &QtDeviceLink::readSerial);
    serial_.setReadBufferSize(kMaxSerialChunk);
    // Socket errors (an ICMP port-unreachable among them) never end receiving: the endpoint stays
    // bound and the next datagram is read as usual.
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
    return IsSerialLink(t) ? openSerial(t) : openUdp(t);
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
    udp_.close();
    if (t.Port <= 0 || t.Port > 65535) {
        portLock_.release();
        return fail("UDP port out of range: " + std::to_string(t.Port));
    }
    // The binding below is shared, so only the lock keeps another program of ours (unittool, a
    // second battmon) from taking this station's replies. Rebinding the same port keeps it.
    if (!portLock_.acquire(t.Port)) return fail(portLock_.error());
    // We listen on the station's own port number, beside whatever else uses it on this host.
    if (!udp_.bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(t.Port),
                   QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        portLock_.release();
        return fail("cannot bind UDP port " + std::to_string(t.Port) + ": " + udp_.errorString().toStdString());
    }
    return true;
}

bool QtDeviceLink::openSerial(const LinkTarget& t)
{
    closeSerial();
    const std::string device = SerialDeviceName(t.TS_Addr);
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
    return true;
}

bool QtDeviceLink::send(const LinkTarget& t, ByteView bytes)
{
    InCall in(inCall_);
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (IsSerialLink(t)) {
        if (!serial_.isOpen()) return fail("serial port " + t.TS_Addr + " is not open");
        // A late answer to an earlier request must not be read as the answer to this one.
        discardSerialInput();
        if (serial_.write(data) != data.size()) {
            const std::string why = serial_.errorString().toStdString();
            closeSerial();
            return fail("write to " + t.TS_Addr + " failed: " + why);
        }
        serial_.flush();
        return true;
    }
    // The engine has read TS_Addr as an address or found what its name resolved to; the text
    // itself never reaches the socket layer, which would read "010" as octal.
    std::string peer = t.PeerAddr;
    if (peer.empty()) peer = DottedQuad(t.TS_Addr).value_or("");
    if (peer.empty()) return fail("no address for \"" + t.TS_Addr + "\": " + names_.problem(t.TS_Addr));
    QHostAddress addr;
    if (!addr.setAddress(QString::fromStdString(peer)) || addr.protocol() != QAbstractSocket::IPv4Protocol)
        return fail("not an IPv4 address: \"" + peer + "\"");
    if (udp_.state() != QAbstractSocket::BoundState) return fail("UDP endpoint is not bound");
    if (udp_.writeDatagram(data, addr, static_cast<quint16>(t.Port)) != data.size())
        return fail("send to " + peer + ":" + std::to_string(t.Port) + " failed: " + udp_.errorString().toStdString());
    return true;
}

void QtDeviceLink::lookUp(const std::vector<std::string>& tsAddrs)
{
    for (const auto& a : tsAddrs)
        if (!IsSerialLink(a) && !DottedQuad(a) && !a.empty()) names_.refresh(a);
}

void QtDeviceLink::readDatagrams()
{
    while (udp_.hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_.receiveDatagram();
        if (!d.isValid()) break;  // an error report instead of data; the endpoint keeps receiving
        Received r;
        r.peerAddr = d.senderAddress().toString().toStdString();
        r.peerPort = d.senderPort();
        const QByteArray data = d.data();
        r.bytes.assign(data.begin(), data.end());
        deliver(r);
    }
}

void QtDeviceLink::readSerial()
{
    if (!serial_.isOpen()) return;
    const qint64 room = kMaxSerialChunk - serialBuf_.size();
    const QByteArray got = serial_.read(room);
    if (got.isEmpty()) return;
    serialBuf_.append(got);
    // A line that never falls silent (noise, a babbling device) yields bounded chunks: the engine
    // looks for a reply inside each, and the next chunk starts afresh.
    const bool whole = replyBytes_ > 0 && static_cast<std::size_t>(serialBuf_.size()) >= replyBytes_;
    if (whole || serialBuf_.size() >= kMaxSerialChunk) {
        silence_.stop();
        serialReplyEnded();
        if (serial_.isOpen() && serial_.bytesAvailable() > 0) moreInput_.start(0);
        return;
    }
    silence_.start(kSerialSilenceMs);
}

void QtDeviceLink::discardSerialInput()
{
    silence_.stop();
    moreInput_.stop();
    serialBuf_.clear();
    serial_.clear(QSerialPort::Input);
    serial_.readAll();
}

void QtDeviceLink::serialReplyEnded()
{
    if (serialBuf_.isEmpty()) return;
    Received r;
    r.serial = true;
    r.bytes.assign(serialBuf_.begin(), serialBuf_.end());
    serialBuf_.clear();
    deliver(r);
}

void QtDeviceLink::closeSerial()
{
    InCall in(inCall_);
    silence_.stop();
    moreInput_.stop();
    serialBuf_.clear();
    if (serial_.isOpen()) serial_.close();
    serial_.clearError();
}

void QtDeviceLink::close()
{
    closeSerial();
    udp_.close();
    portLock_.release();
}

}  // namespace bm
