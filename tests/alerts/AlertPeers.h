#pragma once
// The test peers of the alert workers: the modem simulator on a pseudo-terminal and the SMTP
// sink on loopback, each run as its own process for the length of a test.
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bmtest {

class ModemSim {
public:
    // Starts modemsim with a link at linkPath to its pseudo-terminal.
    explicit ModemSim(const std::filesystem::path& linkPath);
    ~ModemSim();

    bool ready() const { return ready_; }
    std::string errors() const;
    const std::string& ptyPath() const { return ptyPath_; }
    // Every byte the modem got so far.
    std::string raw() const;
    // Record lines ("CMD ...", "PDU ...", "SMS ...", "BAD ...").
    std::vector<std::string> records() const;
    // Waits until at least n "SMS"/"BAD" records exist; false on timeout.
    bool waitForMessages(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    std::unique_ptr<QProcess> proc_;
    std::filesystem::path dir_;
    std::string ptyPath_;
    bool ready_ = false;
};

struct SinkOptions {
    int port = 0;  // 0: any free port
    std::string user, password;
    std::vector<std::string> reject;  // refused for good (550)
    std::vector<std::string> defer;   // refused for now (450)
};

class SmtpSink {
public:
    explicit SmtpSink(const SinkOptions& o = {});
    ~SmtpSink();

    bool ready() const { return ready_; }
    // What the sink said on stderr, for a failure message.
    std::string errors() const;
    int port() const { return port_; }
    // Messages received so far, as the sink decoded them.
    std::vector<QJsonObject> messages();
    bool waitForMessages(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::unique_ptr<QProcess> proc_;
    std::vector<QJsonObject> got_;
    QByteArray pending_;
    int port_ = 0;
    bool ready_ = false;
    void readLines();
};

// A loopback TCP port nobody listens on (at the moment of the call).
int freeLocalPort();

}  // namespace bmtest
