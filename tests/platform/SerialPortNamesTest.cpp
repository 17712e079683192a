/*
 * Checks how a COM port name becomes a Linux device path: by an entry in SerialPorts.ini, else by
 * counting down one, and unchanged if it is no valid COM name.
 */
#include <gtest/gtest.h>

#include "platform/SerialPortNames.h"
#include "support/TempRoot.h"

using bm::SerialDevicePath;

TEST(SerialPortNames, WithoutSettings_ComNMapsToTtySNMinusOne)
{
    bmtest::TempRoot root;
    EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(SerialDevicePath("com3"), "/dev/ttyS2");
    EXPECT_EQ(SerialDevicePath("COM30"), "/dev/ttyS29");
}

TEST(SerialPortNames, SerialPortsIniNamesTheDeviceOfAPort)
{
    bmtest::TempRoot root;
    bmtest::WriteFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=/dev/pts/7\r\ncom4 = /dev/ttyUSB0\r\n");
    EXPECT_EQ(SerialDevicePath("com3"), "/dev/pts/7");
    EXPECT_EQ(SerialDevicePath("COM4"), "/dev/ttyUSB0");
    // The file has no entry for COM5, so the rule of one less still applies to it.
    EXPECT_EQ(SerialDevicePath("COM5"), "/dev/ttyS4");
}

TEST(SerialPortNames, NamesThatAreNotComNComeBackAsGiven)
{
    bmtest::TempRoot root;
    EXPECT_EQ(SerialDevicePath("COMX"), "COMX");
    // Port numbers start at 1; taking one off 0 would give no device.
    EXPECT_EQ(SerialDevicePath("COM0"), "COM0");
}
