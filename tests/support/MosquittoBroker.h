#pragma once
// A Mosquitto broker for the length of a test: on loopback, on a free port, with a config of its
// own in a temporary folder. Optionally with logins (mosquitto_passwd) and
// anonymous clients refused, an ACL, client certificates. stop() and start() again keep the
// port, for brokers that go away.
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

namespace bmtest {

struct BrokerExtra {
    std::string acl;                  // the text of its acl_file, none when empty
    bool clientCertificates = false;  // tls: every client shows one of the CA's; its CN is its user
};

class MosquittoBroker {
public:
    // The broker program, or empty when Mosquitto is not installed.
    static std::string programPath();

    using Users = std::vector<std::pair<std::string, std::string>>;
    using Extra = BrokerExtra;
    // users: name and password; with any, anonymous clients are refused. persistent: retained
    // messages, sessions and their queued messages survive a stop() and start().
    // tls: the listener speaks TLS only, with a certificate for 127.0.0.1 and localhost signed
    // by a CA of its own (caFile(); made with the openssl program).
    explicit MosquittoBroker(Users users = {}, bool persistent = false, bool tls = false, Extra extra = {});
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts (again) on the same port; true once it accepts connections.
    bool start();
    // SIGTERM, or SIGKILL with hard.
    void stop(bool hard = false);
    // SIGSTOP, SIGCONT: a broker that takes what is sent and answers nothing.
    void freeze(bool frozen);
    bool running() const { return proc_.state() == QProcess::Running; }

    int port() const { return port_; }
    std::string url() const { return (tls_ ? "mqtts://localhost:" : "mqtt://127.0.0.1:") + std::to_string(port_); }
    std::string caFile() const { return dir_.filePath("ca.crt").toStdString(); }
    // A certificate (first) and its key for the client `cn`, signed by the broker's CA; empty
    // paths when they could not be made.
    std::pair<std::string, std::string> clientCertificate(const std::string& cn);
    std::string log();  // what the broker wrote so far

private:
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    bool tls_ = false;
    std::string log_;
};

// Runs mosquitto_sub for `ms` milliseconds (or until `count` messages) on `filter` at the broker;
// lines "topic payload" (-v). Retained messages come first, as the broker sends them.
std::vector<std::string> subscribeFor(const MosquittoBroker& b, const std::string& filter, int ms, int count = 0,
                                      const std::string& user = {}, const std::string& password = {});

}  // namespace bmtest
