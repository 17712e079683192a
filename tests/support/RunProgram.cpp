/*
 * Runs a program from binDir() to its end, feeding its input before reading both outputs; one that
 * cannot start or does not finish in time leaves exitCode at -1 and the reason in err.
 */
#include "support/RunProgram.h"

#include <QProcess>
#include <QStringList>

#include "support/TempRoot.h"

namespace bmtest {

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& stdinText,
                     int timeoutMs)
{
    QProcess p;
    QStringList a;
    for (const auto& s : args) a << QString::fromStdString(s);
    p.start(QString::fromStdString((binDir() / program).string()), a);
    RunResult r;
    if (!p.waitForStarted(10000)) {
        r.err = "cannot start " + program;
        return r;
    }
    p.write(stdinText.data(), static_cast<qint64>(stdinText.size()));
    // A program that reads until end of input, as porthold does, would otherwise run into the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    // QProcess gives no valid exit code after a crash.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

}  // namespace bmtest
