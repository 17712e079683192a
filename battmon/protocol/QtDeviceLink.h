#pragma once
// DeviceLink on QUdpSocket and QSerialPort. Everything runs on the thread that owns it; received
// bytes arrive through the event loop. The links of a thread share one UDP endpoint per local
// port (UdpEndpoint), which hands each of them the datagrams of its own peer.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <memory>

#include "protocol/DeviceLink.h"
#include "protocol/HostNames.h"
#include "protocol/SerialReplyFramer.h"
#include "protocol/UdpEndpoints.h"

namespace bm {

class QtDeviceLink : public QObject, public DeviceLink {
    Q_OBJECT
public:
    // A line that never falls silent is handed on in chunks of this size (a whole reply with as
    // much noise before it fits) and read no faster than the event loop takes them; neither the
    // port's buffer nor ours holds more.
    static constexpr int kMaxSerialChunk = static_cast<int>(SerialReplyFramer::kMaxChunk);

    explicit QtDeviceLink(QObject* parent = nullptr);
    ~QtDeviceLink() override;

    bool open(const LinkTarget& t) override;
    bool send(const LinkTarget& t, ByteView bytes) override;
    void closeSerial() override;
    void close() override;
    std::string lastError() const override { return error_; }
    std::string resolve(const std::string& tsAddr) override { return names_.address(tsAddr); }
    void lookUp(const std::vector<std::string>& tsAddrs) override;

private:
    bool openUdp(const LinkTarget& t);
    void leaveEndpoint();
    bool openSerial(const LinkTarget& t);
    bool sendSerial(const LinkTarget& t, ByteView bytes);
    void readSerial();
    void serialSilence();
    void framed(const SerialReplyFramer::Outputs& outputs);
    SerialReplyFramer::Micros elapsed() const;
    void discardSerialInput();
    void serialError(QSerialPort::SerialPortError e);
    bool fail(std::string what);

    std::shared_ptr<UdpEndpoint> endpoint_;  // while open on a UDP port
    UdpEndpoint::Member member_;             // this link among the endpoint's users
    QSerialPort serial_;
    QTimer silence_;    // the framer's deadline
    QTimer moreInput_;  // reads on after a full chunk, through the event loop
    QElapsedTimer clock_;
    SerialReplyFramer framer_;
    std::string peerText_;  // the last UDP peer sent to, and its address as read
    QHostAddress peerAddr_;
    bool inCall_ = false;  // open, send or close is running: its own result reports a failure
    std::string error_;
    HostNames names_;
};

}  // namespace bm
