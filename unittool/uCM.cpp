#include "uCM.h"

#include <QDateTime>
#include <QHostInfo>
#include <QLocale>
#include <QNetworkDatagram>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "Address.h"
#include "Boxes.h"

namespace ut {

TCM::TCM(QHostAddress localAddress, QObject* parent)
    : QObject(parent), IdUDPServer(this), localAddress_(std::move(localAddress))
{
    connect(&IdUDPServer, &QUdpSocket::readyRead, this, &TCM::IdUDPServerUDPRead);
}

std::string TCM::nowText()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale loc = QLocale::system();
    // Qt's long time format carries the time zone, which the machine's long time does not.
    QString timeFmt = loc.timeFormat(QLocale::LongFormat);
    timeFmt.remove(QLatin1Char('t'));
    return (loc.toString(now.date(), QLocale::ShortFormat) + ' ' + now.time().toString(timeFmt.trimmed()))
        .toStdString();
}

bool TCM::OpenUdp()
{
    if (isOpen()) return true;
    // The binding is shared, so that a simulated unit on a loopback address can live beside the
    // tool; the lock keeps a running battmon (or a second tool) from sharing the port with it.
    if (!portLock_.acquire(kUnitPort)) {
        std::fprintf(stderr, "unittool: %s\n", portLock_.error().c_str());
        ShowMessage(portLock_.holder().empty() ? "UDP 打开异常."
                                               : "UDP 打开异常.\n端口 " + std::to_string(kUnitPort) + " 已被 " +
                                                     portLock_.holder() + " 占用。");
        return false;
    }
    if (!IdUDPServer.bind(localAddress_, kUnitPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        portLock_.release();
        std::fprintf(stderr, "unittool: bind %s:%u failed: %s\n", localAddress_.toString().toStdString().c_str(),
                     kUnitPort, IdUDPServer.errorString().toStdString().c_str());
        ShowMessage("UDP 打开异常.");
        return false;
    }
    IdUDPServer.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 999999);
    return true;
}

bool TCM::CloseUdp()
{
    if (IdUDPServer.state() == QAbstractSocket::UnconnectedState) return true;
    IdUDPServer.close();
    portLock_.release();
    if (IdUDPServer.state() != QAbstractSocket::UnconnectedState) {
        ShowMessage("UDP 关闭.");
        return false;
    }
    return true;
}

bool TCM::SendFrame(const Frame& buf, const std::string& target)
{
    // The newer command wins over a frame still waiting for its host name.
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
    const std::string text = trim(target);
    if (const auto v4 = parseIpv4(text)) return sendTo(buf, QHostAddress(*v4), text);
    QHostAddress other;
    const bool literal = other.setAddress(QString::fromStdString(text));
    // No host name is all digits, and the resolver would read such text its own way (octal
    // parts, short forms): what is not four decimal parts is refused.
    if (looksLikeIpv4(text) || (literal && other.protocol() == QAbstractSocket::IPv4Protocol)) {
        std::fprintf(stderr, "unittool: %s is no IPv4 address\n", text.c_str());
        ShowMessage("控制单元IP地址 \"" + text + "\" 不是有效的IP地址。");
        return false;
    }
    // Empty, IPv6 or the link not open: sendTo says why nothing goes.
    if (text.empty() || literal || !isOpen()) return sendTo(buf, other, text);
    // A host name: looked up without holding up the window; the frame goes once it is known.
    lookupId_ = QHostInfo::lookupHost(QString::fromStdString(text), this, [this, buf, text](const QHostInfo& info) {
        lookupId_ = -1;
        const auto found = info.addresses();
        const auto v4 = std::find_if(found.begin(), found.end(), [](const QHostAddress& a) {
            return a.protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (v4 == found.end()) {
            std::fprintf(stderr, "unittool: cannot resolve %s: %s\n", text.c_str(),
                         info.error() == QHostInfo::NoError ? "no IPv4 address" : info.errorString().toStdString().c_str());
            ShowMessage("控制单元IP地址 \"" + text + "\" 无法解析。");
            return;
        }
        sendTo(buf, *v4, text);
    });
    return true;
}

bool TCM::sendTo(const Frame& buf, const QHostAddress& target, const std::string& targetText)
{
    const bool ipv4 = target.protocol() == QAbstractSocket::IPv4Protocol;
    // An unbound socket would bind itself to a random port on send, and the reply would never
    // come to 4002: sending needs the open link.
    if (!isOpen() || !ipv4 ||
        IdUDPServer.writeDatagram(reinterpret_cast<const char*>(buf.data()), static_cast<qint64>(buf.size()), target,
                                  kUnitPort) != static_cast<qint64>(buf.size())) {
        std::fprintf(stderr, "unittool: send to %s:%u failed: %s\n", targetText.c_str(), kUnitPort,
                     !isOpen() ? "link not open"
                     : !ipv4   ? "not an IPv4 address"
                               : IdUDPServer.errorString().toStdString().c_str());
        ShowMessage("发送命令失败。");
        return false;
    }
    emit frameSent(engine_.sent(buf, target.toString().toStdString(), nowText()));
    return true;
}

void TCM::IdUDPServerUDPRead()
{
    while (IdUDPServer.hasPendingDatagrams()) {
        const QNetworkDatagram dg = IdUDPServer.receiveDatagram();
        const QByteArray data = dg.data();
        const std::vector<std::uint8_t> bytes(data.begin(), data.end());
        // An IPv4 sender may come as an IPv4-mapped IPv6 address; the engine compares IPv4.
        bool v4 = false;
        const quint32 sender = dg.senderAddress().toIPv4Address(&v4);
        const std::string senderText = v4 ? ipv4Text(sender) : dg.senderAddress().toString().toStdString();
        const Reception r = engine_.received(bytes, senderText,
                                             static_cast<std::uint16_t>(dg.senderPort()), nowText());
        if (r.kind == ReplyKind::Ignored) continue;
        emit datagramReceived(r.row);
        if (r.kind == ReplyKind::ReadValue) emit readReply(r.high, r.low, r.crcOk);
        if (r.kind == ReplyKind::TestEcho) {
            emit testEcho(r.high, r.low, r.crcOk);
            // An echo that fails its CRC announces nothing: the unit may not have the command.
            if (!r.crcOk) continue;
            // Shown once this handler has returned, so no datagram is read inside the box.
            QTimer::singleShot(0, this, [] { showInfo("内阻测试", "内阻准备开始测试，请等待内阻测试完成。"); });
        }
    }
}

}  // namespace ut
