#pragma once
// TCM ("CM"): the tool's UDP link. Owns the socket on local port 4002 and feeds the link engine;
// the main window listens to its signals to fill its logs and fields.
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <string>

#include "Frames.h"
#include "common/UdpPortLock.h"
#include "LinkEngine.h"

namespace ut {

class TCM : public QObject {
    Q_OBJECT
public:
    // localAddress: where the socket binds (port 4002); every local address unless a test asks
    // for one of its own.
    explicit TCM(QHostAddress localAddress = QHostAddress(QHostAddress::AnyIPv4), QObject* parent = nullptr);

    // Bind to port 4002. Failure: "UDP 打开异常." (naming the program of ours that holds the port,
    // if that is why) and false.
    bool OpenUdp();
    // Release the port. Failure: "UDP 关闭." and false.
    bool CloseUdp();
    // Send the 8 bytes to target:4002, log them and listen for the reply. target is an IPv4
    // address or a host name; a name is looked up first and the frame goes when it is known (an
    // unresolvable name gets its own message). Failure (link not bound, no IPv4 address, the send
    // refused): "发送命令失败。" and false.
    bool SendFrame(const Frame& buf, const std::string& target);

    bool isOpen() const { return IdUDPServer.state() == QAbstractSocket::BoundState; }
    const LinkEngine& engine() const { return engine_; }

    // The machine's date and time text for log lines.
    static std::string nowText();

signals:
    void frameSent(const ut::LogRow& row);
    void datagramReceived(const ut::LogRow& row);
    // crcOk false: the reply's CRC is wrong; the values are shown all the same, marked.
    void readReply(quint8 high, quint8 low, bool crcOk);
    void testEcho(quint8 high, quint8 low, bool crcOk);

private slots:
    void IdUDPServerUDPRead();

private:
    bool sendTo(const Frame& buf, const QHostAddress& target, const std::string& targetText);

    QUdpSocket IdUDPServer;
    QHostAddress localAddress_;
    common::UdpPortLock portLock_;  // held while IdUDPServer is bound
    LinkEngine engine_;
    int lookupId_ = -1;  // the host-name lookup a frame waits for
};

}  // namespace ut
