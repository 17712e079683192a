/*
 * Writes a mosquitto configuration into a temporary folder and runs the broker on a free loopback
 * port. The constructor settles the port, certificates, users and access list once, then calls
 * start(); a later stop() and start() therefore bring back the same broker, with its stored data
 * if persistence is on. Output is gathered in log_ across such restarts. subscribeFor() is a
 * separate client that asks the broker what it delivers.
 */
#include "support/MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <unistd.h>
#include "support/DieWithTest.h"

namespace bmtest {

// Empty when none of the places has an executable one; start() then returns false.
std::string MosquittoBroker::programPath()
{
    for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

namespace {

// The working directory lets the callers use bare file names. An openssl that cannot be started
// counts as failed, like one that exits with an error.
bool openSsl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A CA and a server certificate for localhost and 127.0.0.1 in dir (EC keys: made in milliseconds).
bool makeCertificates(const QString& dir)
{
    auto run = [&](const QStringList& args) { return openSsl(dir, args); };
    QFile ext(dir + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly)) return false;
    // Clients compare the host they connect to with these names, so both ways of addressing the
    // broker must be listed.
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters: the last step signs server.csr with the CA made by the first, and a
    // failed step skips the rest.
    return run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=battmon test CA"}) &&
           run(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}) &&
           run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.crt", "-days", "2", "-extfile", "ext.cnf"});
}

}  // namespace

MosquittoBroker::MosquittoBroker(Users users, bool persistent, bool tls, Extra extra) : tls_(tls)
{
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block,
        // before the broker has to bind the same number.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0)) port_ = probe.serverPort();
    }
    std::string conf = "listener " + std::to_string(port_) + " 127.0.0.1\nlog_dest stderr\n"
                       "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    conf += persistent ? "persistence true\npersistence_location " + dir_.path().toStdString() + "/\n"
                       : "persistence false\n";
    if (tls) {
        // Without certificates the broker is not started at all, so running() stays false.
        if (!makeCertificates(dir_.path())) return;
        conf += "cafile " + dir_.filePath("ca.crt").toStdString() + "\ncertfile " +
                dir_.filePath("server.crt").toStdString() + "\nkeyfile " + dir_.filePath("server.key").toStdString() +
                "\n";
        // The broker then takes the user name from the certificate, the CN given to
        // clientCertificate(), and an access list can refer to it.
        if (extra.clientCertificates) conf += "require_certificate true\nuse_identity_as_username true\n";
    }
    if (!extra.acl.empty()) {
        QFile acl(dir_.filePath("acl"));
        if (acl.open(QIODevice::WriteOnly)) acl.write(extra.acl.data(), static_cast<qint64>(extra.acl.size()));
        acl.close();
        conf += "acl_file " + dir_.filePath("acl").toStdString() + "\n";
    }
    // As root the broker would change to the user "mosquitto", who cannot read our folder.
    if (::geteuid() == 0) conf += "user root\n";
    if (users.empty()) {
        conf += extra.clientCertificates ? "allow_anonymous false\n" : "allow_anonymous true\n";
    } else {
        const QString pw = dir_.filePath("passwd");
        bool first = true;
        for (const auto& [u, p] : users) {
            QStringList a;
            // -c creates the password file anew; given for a later user as well, it would wipe out
            // the earlier ones.
            if (first) a << "-c";
            a << "-b" << pw << QString::fromStdString(u) << QString::fromStdString(p);
            QProcess::execute("mosquitto_passwd", a);
            first = false;
        }
        QFile::setPermissions(pw, QFile::ReadOwner | QFile::WriteOwner);
        conf += "allow_anonymous false\npassword_file " + pw.toStdString() + "\n";
    }
    QFile f(dir_.filePath("mosquitto.conf"));
    if (f.open(QIODevice::WriteOnly)) f.write(conf.data(), static_cast<qint64>(conf.size()));
    f.close();
    start();
}

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::start()
{
    if (running()) return true;
    const std::string program = programPath();
    if (program.empty() || port_ == 0) return false;
    // The broker logs to stderr; merging the channels lets readAll() return that too.
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    dieWithTest(proc_);
    proc_.start(QString::fromStdString(program), {"-c", dir_.filePath("mosquitto.conf")});
    if (!proc_.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(10000);
    // A started process may not be listening yet, so connections are tried until one succeeds. The
    // loop ends early if the broker exits, for instance over a bad configuration.
    while (!deadline.hasExpired() && running()) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (s.waitForConnected(500)) return true;
        QThread::msleep(20);
    }
    return false;
}

// A stopped process keeps its sockets, so clients see a broker that stays connected but no longer
// answers, unlike one that has been ended.
void MosquittoBroker::freeze(bool frozen)
{
    if (running()) ::kill(static_cast<pid_t>(proc_.processId()), frozen ? SIGSTOP : SIGCONT);
}

// Needs a broker made with tls, whose CA files lie in the folder. The name serves as both CN and
// file name; the pair is empty if openssl fails.
std::pair<std::string, std::string> MosquittoBroker::clientCertificate(const std::string& cn)
{
    const QString name = QString::fromStdString(cn);
    const QString crt = name + ".crt", key = name + ".key";
    const bool made =
        openSsl(dir_.path(), {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                              "-out", name + ".csr", "-subj", "/CN=" + name}) &&
        openSsl(dir_.path(), {"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                              "-out", crt, "-days", "2"});
    if (!made) return {};
    return {dir_.filePath(crt).toStdString(), dir_.filePath(key).toStdString()};
}

void MosquittoBroker::stop(bool hard)
{
    if (!running()) return;
    if (hard) {
        proc_.kill();  // a frozen one too, without letting it read what waits for it
    } else {
        // A frozen process would not act on SIGTERM until it is continued.
        freeze(false);
        proc_.terminate();
    }
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    // Fetched now, because the next start of proc_ drops output not yet read.
    log_ += proc_.readAll().toStdString();
}

std::string MosquittoBroker::log()
{
    // readAll() hands out each piece of output once, so it is added to what came before.
    log_ += proc_.readAll().toStdString();
    return log_;
}

std::vector<std::string> subscribeFor(const MosquittoBroker& b, const std::string& filter, int ms, int count,
                                      const std::string& user, const std::string& password)
{
    // -W takes whole seconds, so ms is rounded up: 1500 gives 2, and 0 gives 1. With a count above
    // 0 the client leaves sooner, once it has that many messages.
    QStringList a{"-h", "127.0.0.1", "-p", QString::number(b.port()), "-t", QString::fromStdString(filter), "-v",
                  "-W", QString::number(std::max(1, (ms + 999) / 1000))};
    if (count > 0) a << "-C" << QString::number(count);
    if (!user.empty()) a << "-u" << QString::fromStdString(user) << "-P" << QString::fromStdString(password);
    QProcess p;
    p.start("mosquitto_sub", a);
    // Five seconds beyond the client's own limit, so that it normally ends by itself and its
    // output is complete.
    p.waitForFinished(ms + 5000);
    std::vector<std::string> lines;
    for (const auto& l : p.readAllStandardOutput().split('\n'))
        if (!l.isEmpty()) lines.push_back(l.toStdString());
    return lines;
}

}  // namespace bmtest
