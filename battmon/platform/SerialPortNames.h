#pragma once
// Serial port names as the settings write them ("COM3") and the devices they stand for here.
#include <string>

namespace bm {

// "COMn" (any case) names the device given for it in "SerialPorts.ini" of the program root
// (section [SerialPorts], key COMn), else /dev/ttyS(n-1). Any other name is a device path
// already and comes back unchanged.
std::string serialDeviceName(const std::string& comName);

}  // namespace bm
