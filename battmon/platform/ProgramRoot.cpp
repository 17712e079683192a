#include "platform/ProgramRoot.h"

#include <QCoreApplication>
#include <QString>
#include <cstdlib>

namespace bm {

std::filesystem::path ProgramDir()
{
    if (QCoreApplication::instance())
        return std::filesystem::path(QCoreApplication::applicationDirPath().toStdU16String());
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return exe.parent_path();
    return std::filesystem::current_path(ec);
}

std::filesystem::path ProgramRoot()
{
    const char* home = std::getenv("BATTMON_HOME");
    if (home && *home)
        return std::filesystem::path(QString::fromLocal8Bit(home).toStdU16String());
    return ProgramDir();
}

std::filesystem::path DataDir() { return ProgramRoot() / "Data"; }
std::filesystem::path LogDir() { return ProgramRoot() / "Log"; }

}  // namespace bm
