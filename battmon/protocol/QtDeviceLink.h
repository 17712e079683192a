#pragma once
// DeviceLink on QUdpSocket and QSerialPort. Everything runs on the thread that owns it; received
// bytes arrive through the event loop.
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <QUdpSocket>

#include "common/UdpPortLock.h"
#include "protocol/DeviceLink.h"
#include "protocol/HostNames.h"

namespace bm {

class QtDeviceLink : public QObject, public DeviceLink {
    Q_OBJECT
public:
    // A serial reply ends after this much silence (the read-interval time-out of the field).
    static constexpr int kSerialSilenceMs = 100;
    // The longest reply: 125 registers (3 + 250 + 2 bytes).
    static constexpr int kMaxSerialFrame = 255;
    // A line that never falls silent is handed on in chunks of this size (a whole reply with as
    // much noise before it fits) and read no faster than the event loop takes them; neither the
    // port's buffer nor ours holds more.
    static constexpr int kMaxSerialChunk = 2 * kMaxSerialFrame;

    explicit QtDeviceLink(QObject* parent = nullptr);
    ~QtDeviceLink() override;

    bool open(const LinkTarget& t) override;
    bool send(const LinkTarget& t, ByteView bytes) override;
    void closeSerial() override;
    void close() override;
    std::string lastError() const override { return error_; }
    void setSerialReplyBytes(std::size_t bytes) override { replyBytes_ = bytes; }
    std::string resolve(const std::string& tsAddr) override { return names_.address(tsAddr); }
    void lookUp(const std::vector<std::string>& tsAddrs) override;

private:
    bool openUdp(const LinkTarget& t);
    bool openSerial(const LinkTarget& t);
    void readDatagrams();
    void readSerial();
    void serialReplyEnded();
    void discardSerialInput();
    void serialError(QSerialPort::SerialPortError e);
    bool fail(std::string what);

    QUdpSocket udp_;
    common::UdpPortLock portLock_;  // held while udp_ is bound
    QSerialPort serial_;
    QTimer silence_;
    QTimer moreInput_;  // reads on after a full chunk, through the event loop
    QByteArray serialBuf_;
    std::size_t replyBytes_ = 0;
    bool inCall_ = false;  // open, send or close is running: its own result reports a failure
    std::string error_;
    HostNames names_;
};

}  // namespace bm
