/*
 * Picks the catalogue's folder from the environment, then the running program's place, then the
 * current directory.
 */
#include "ToolRoot.h"

#include <QCoreApplication>
#include <QString>
#include <cstdlib>

namespace ut {

std::filesystem::path toolRoot()
{
    const char* home = std::getenv("BATTMON_HOME");
    if (home && *home) return std::filesystem::path(QString::fromLocal8Bit(home).toStdU16String());
    // applicationDirPath needs an application object; without one the /proc link is read instead.
    if (QCoreApplication::instance())
        return std::filesystem::path(QCoreApplication::applicationDirPath().toStdU16String());
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

}  // namespace ut
