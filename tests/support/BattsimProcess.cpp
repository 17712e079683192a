/*
 * Starts battsim and reads its output line by line until "ready", picking up the bound endpoints
 * and the serial path on the way. The constructor reports no failure itself: a test has to check
 * ready() before it uses udp() or serial().
 */
#include "support/BattsimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <csignal>

#include "support/DieWithTest.h"
#include "support/TempRoot.h"

namespace bmtest {

BattsimProcess::BattsimProcess(const std::string& scenario, const std::vector<std::string>& args)
{
    QStringList a;
    if (!scenario.empty()) {
        const QString path = dir_.filePath("scenario.ini");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(scenario.data(), static_cast<qint64>(scenario.size()));
        a << "--scenario" << path;
    }
    for (const auto& s : args) a << QString::fromStdString(s);
    // Must come before start(), since the modifier runs in the child before the program is
    // executed.
    dieWithTest(proc_);
    proc_.start(QString::fromStdString((binDir() / "battsim").string()), a);
    if (!proc_.waitForStarted(10000)) return;
    QDeadlineTimer deadline(10000);
    QByteArray pending;
    while (!ready_ && !deadline.hasExpired() && proc_.state() == QProcess::Running) {
        // Lines may already be buffered, so waiting comes second; all waits share the one
        // ten-second deadline.
        if (!proc_.canReadLine() && !proc_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
        while (proc_.canReadLine()) {
            const std::string line = proc_.readLine().trimmed().toStdString();
            if (line.rfind("udp ", 0) == 0) udp_.push_back(line.substr(4));
            else if (line.rfind("serial ", 0) == 0) serial_ = line.substr(7);
            else if (line == "ready") ready_ = true;
        }
    }
}

BattsimProcess::~BattsimProcess()
{
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.terminate();  // SIGTERM: battsim closes its pseudo-terminal and exits 0
    // One that does not react to SIGTERM within five seconds is killed.
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

std::string BattsimProcess::errors() { return proc_.readAllStandardError().toStdString(); }

}  // namespace bmtest
