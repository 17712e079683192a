/*
 * Runs the modem simulator and the SMTP sink as child processes and hands the tests what they
 * received. Both constructors start their program and block in awaitReady until it prints its
 * address and "ready", ends, or 20 seconds pass, so a test checks ready() before it uses a peer.
 * The modem's traffic comes back through files in a temporary directory, the sink's through JSON
 * lines on its standard output.
 */
#include "AlertPeers.h"

#include <QJsonDocument>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <cstdlib>
#include <random>
#include <sstream>

#include "support/TempRoot.h"

namespace bmtest {
namespace {

using Clock = std::chrono::steady_clock;

// Reads "key value" lines from a starting peer until "ready"; returns the value of key.
std::string awaitReady(QProcess& p, const std::string& key, bool& ready)
{
    // With key "serial", the line "serial /dev/pts/5" gives "/dev/pts/5". Without a "ready" line
    // the value found so far is still returned, and ready keeps what the caller put there.
    std::string value;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        while (p.canReadLine()) {
            const std::string line = p.readLine().trimmed().toStdString();
            if (line.rfind(key + " ", 0) == 0) value = line.substr(key.size() + 1);
            if (line == "ready") {
                ready = true;
                return value;
            }
        }
        // Tested after the buffered lines are drained, so the output of a peer that has already
        // ended is still read.
        if (p.state() == QProcess::NotRunning) break;
        p.waitForReadyRead(200);
    }
    return value;
}

QString python()
{
    // Debian's interpreter is the one python3-aiosmtpd is installed for.
    if (std::filesystem::exists("/usr/bin/python3")) return "/usr/bin/python3";
    return "python3";
}

}  // namespace

ModemSim::ModemSim(const std::filesystem::path& linkPath) : proc_(std::make_unique<QProcess>())
{
    std::random_device rd;
    // The random suffix keeps simulators that run at the same time out of each other's record
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("modemsim-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    proc_->start(QString::fromStdString((binDir() / "modemsim").string()),
                 {"--link", QString::fromStdString(linkPath.string()), "--record",
                  QString::fromStdString((dir_ / "record.txt").string()), "--raw",
                  QString::fromStdString((dir_ / "raw.bin").string()), "--quiet", "--exit-with-parent"});
    ptyPath_ = awaitReady(*proc_, "serial", ready_);
}

ModemSim::~ModemSim()
{
    proc_->terminate();
    if (!proc_->waitForFinished(5000)) proc_->kill();
    // After kill() this waits for the process to go, so that it no longer writes into the
    // directory removed next.
    proc_->waitForFinished(5000);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string ModemSim::raw() const { return readFileBytes(dir_ / "raw.bin"); }

std::vector<std::string> ModemSim::records() const
{
    std::vector<std::string> out;
    std::istringstream in(readFileBytes(dir_ / "record.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool ModemSim::waitForMessages(std::size_t n, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The record file is read and counted afresh on each poll. BAD records count too, so a
        // malformed message ends the wait instead of running it into the timeout.
        std::size_t count = 0;
        for (const auto& r : records())
            if (r.rfind("SMS ", 0) == 0 || r.rfind("BAD ", 0) == 0) ++count;
        if (count >= n) return true;
        if (Clock::now() >= deadline) return false;
        QThread::msleep(20);
    }
}

SmtpSink::SmtpSink(const SinkOptions& o) : proc_(std::make_unique<QProcess>())
{
    QStringList args{QString::fromStdString((sourceDir() / "tools/smtpsink/smtp_sink.py").string()), "--port",
                     QString::number(o.port), "--exit-with-parent"};
    if (!o.user.empty()) args << "--user" << QString::fromStdString(o.user) << "--password" << QString::fromStdString(o.password);
    for (const auto& r : o.reject) args << "--reject" << QString::fromStdString(r);
    for (const auto& r : o.defer) args << "--defer" << QString::fromStdString(r);
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    proc_->start(python(), args);
    const std::string hostPort = awaitReady(*proc_, "smtp", ready_);
    const auto colon = hostPort.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(hostPort.c_str() + colon + 1);
}

SmtpSink::~SmtpSink()
{
    proc_->terminate();
    if (!proc_->waitForFinished(5000)) proc_->kill();
    proc_->waitForFinished(5000);
}

void SmtpSink::readLines()
{
    // A read can end in the middle of a line, so the rest waits in pending_ for its newline. Lines
    // that are not JSON objects are dropped.
    pending_ += proc_->readAllStandardOutput();
    for (qsizetype nl; (nl = pending_.indexOf('\n')) >= 0;) {
        const QByteArray line = pending_.left(nl).trimmed();
        pending_.remove(0, nl + 1);
        const auto doc = QJsonDocument::fromJson(line);
        if (doc.isObject()) got_.push_back(doc.object());
    }
}

std::vector<QJsonObject> SmtpSink::messages()
{
    readLines();
    return got_;
}

bool SmtpSink::waitForMessages(std::size_t n, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        readLines();
        if (got_.size() >= n) return true;
        // Comes after readLines, so a message that arrived during the last wait still counts.
        if (Clock::now() >= deadline || proc_->state() == QProcess::NotRunning) return false;
        proc_->waitForReadyRead(100);
    }
}

// Reading empties the process's stderr buffer, so a second call gives only what came since.
std::string ModemSim::errors() const { return proc_->readAllStandardError().toStdString() + proc_->errorString().toStdString(); }

std::string SmtpSink::errors() const { return proc_->readAllStandardError().toStdString() + proc_->errorString().toStdString(); }

int freeLocalPort()
{
    QTcpServer s;
    // Port 0 lets the system choose. The server closes on return, so another program can take the
    // port before the caller binds it.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

}  // namespace bmtest
