#include "platform/SerialPortNames.h"

#include <cctype>

#include "platform/Ini.h"
#include "platform/ProgramRoot.h"

namespace bm {

namespace {

std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// n of "COMn", or 0 when the name is not of that form.
int ComNumber(const std::string& upper)
{
    if (upper.size() < 4 || upper.size() > 6 || upper.compare(0, 3, "COM") != 0) return 0;
    int n = 0;
    for (std::size_t i = 3; i < upper.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(upper[i]))) return 0;
        n = n * 10 + (upper[i] - '0');
    }
    return n;
}

}  // namespace

std::string SerialDevicePath(std::string_view portName)
{
#ifdef _WIN32
    return std::string(portName);
#else
    const std::string upper = Upper(portName);
    const int n = ComNumber(upper);
    if (n <= 0) return std::string(portName);
    const std::string mapped =
        IniFile::Load(ProgramRoot() / "SerialPorts.ini").ReadString("SerialPorts", upper, "");
    if (!mapped.empty()) return mapped;
    return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

}  // namespace bm
