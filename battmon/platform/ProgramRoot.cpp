/*
 * Finds the program's folders, taking BATTMON_HOME before the executable's own directory.
 */
#include "platform/ProgramRoot.h"

#include <QCoreApplication>
#include <QString>
#include <cstdlib>

namespace bm {

std::filesystem::path programDir()
{
    // Qt can tell the directory only once the application object exists; before that the Linux
    // link serves, then the working directory.
    if (QCoreApplication::instance())
        return std::filesystem::path(QCoreApplication::applicationDirPath().toStdU16String());
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return exe.parent_path();
    return std::filesystem::current_path(ec);
}

std::filesystem::path programRoot()
{
    const char* home = std::getenv("BATTMON_HOME");
    // A variable set to empty text counts as unset.
    if (home && *home)
        return std::filesystem::path(QString::fromLocal8Bit(home).toStdU16String());
    return programDir();
}

std::filesystem::path dataDirPath() { return programRoot() / "Data"; }
std::filesystem::path logDir() { return programRoot() / "Log"; }

}  // namespace bm
