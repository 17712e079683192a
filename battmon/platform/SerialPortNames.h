#pragma once
// Serial ports keep their field names "COM1".."COM30". On Linux a name maps to the device named
// for it in "SerialPorts.ini" in the program root ([SerialPorts], key COMn), else to
// /dev/ttyS(n-1).
#include <string>
#include <string_view>

namespace bm {

// The device to open for a port name as stored in TS_Addr (any case). A name that is not COMn
// comes back as given, so opening it fails with the system's own reason.
std::string SerialDevicePath(std::string_view portName);
// The same mapping under the name the alert workers use.
inline std::string SerialDeviceName(const std::string& comName) { return SerialDevicePath(comName); }

}  // namespace bm
