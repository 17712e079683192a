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
    // Far above the longest reply (255 bytes); a chunk this long is handed on as it is.
    static constexpr int kMaxSerialChunk = 4096;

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
    bool fail(std::string what);

    QUdpSocket udp_;
    common::UdpPortLock portLock_;  // held while udp_ is bound
    QSerialPort serial_;
    QTimer silence_;
    QByteArray serialBuf_;
    std::size_t replyBytes_ = 0;
    std::string error_;
    HostNames names_;
};

}  // namespace bm
