#include <gtest/gtest.h>

#include "platform/SerialPortNames.h"
#include "support/TempRoot.h"

namespace {

TEST(SerialPortNames, ComNIsTtySNMinusOneWithoutMapping)
{
    bmtest::TempRoot root;
    EXPECT_EQ(bm::SerialDeviceName("COM1"), "/dev/ttyS0");
    EXPECT_EQ(bm::SerialDeviceName("com12"), "/dev/ttyS11");
}

TEST(SerialPortNames, MappingInSerialPortsIniWins)
{
    bmtest::TempRoot root;
    bmtest::WriteFileBytes(root / "SerialPorts.ini", "[SerialPorts]\nCOM3 = /dev/ttyUSB0\n");
    EXPECT_EQ(bm::SerialDeviceName("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(bm::SerialDeviceName("COM4"), "/dev/ttyS3");
}

TEST(SerialPortNames, OtherNamesAreDevicePathsAlready)
{
    bmtest::TempRoot root;
    EXPECT_EQ(bm::SerialDeviceName("/dev/ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(bm::SerialDeviceName("COM"), "COM");
    EXPECT_EQ(bm::SerialDeviceName("COM0"), "COM0");
    EXPECT_EQ(bm::SerialDeviceName("COM1x"), "COM1x");
}

}  // namespace
