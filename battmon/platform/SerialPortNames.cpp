/*
 * Resolves COM names to device paths, reading the INI file afresh on each lookup, so edits to it
 * count from the next call.
 */
#include "platform/SerialPortNames.h"

#include <cctype>

#include "platform/Ini.h"
#include "platform/ProgramRoot.h"

namespace bm {

std::string serialDeviceName(const std::string& comName)
{
    if (comName.size() < 4) return comName;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(comName[i])) != "COM"[i]) return comName;
    int n = 0;
    // The digit check refuses forms that parseIniInteger accepts, such as "COM+3" or "COM$1F".
    if (!parseIniInteger(comName.substr(3), n) || n < 1 || comName.find_first_not_of("0123456789", 3) != std::string::npos)
        return comName;
    const auto ini = IniFile::load(programRoot() / "SerialPorts.ini");
    const auto mapped = ini.readString("SerialPorts", comName, "");
    if (!mapped.empty()) return mapped;
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace bm
