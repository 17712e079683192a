/*
 * Starts porthold as a child process and waits for its "held" line, so that holding() is settled
 * by the time the constructor returns.
 */
#include "support/PortHolder.h"

#include <QDeadlineTimer>

#include "support/DieWithTest.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

namespace bmtest {

PortHolder::PortHolder(int port)
{
    dieWithTest(proc_);
    proc_.start(QString::fromStdString((binDir() / "porthold").string()), {QString::number(port)});
    if (!proc_.waitForStarted(10000)) return;
    QDeadlineTimer deadline(10000);
    // Ten seconds bound the whole wait, and a porthold that exits because the lock is taken ends
    // it early, with holding_ still false.
    while (!holding_ && !deadline.hasExpired() && proc_.state() == QProcess::Running) {
        if (!proc_.canReadLine() && !proc_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
        while (proc_.canReadLine())
            if (proc_.readLine().trimmed() == "held") holding_ = true;
    }
}

PortHolder::~PortHolder()
{
    if (proc_.state() == QProcess::NotRunning) return;
    // End of input is what porthold waits for, so it leaves main and lets go normally.
    proc_.closeWriteChannel();
    if (!proc_.waitForFinished(5000)) kill();
}

void PortHolder::kill()
{
    proc_.kill();
    proc_.waitForFinished(5000);
    holding_ = false;
}

bool portLockFree(int port) { return runProgram("porthold", {std::to_string(port)}).exitCode == 0; }

}  // namespace bmtest
