/*
 * Checks how serialDeviceName turns COM names into device paths: N becomes ttyS(N-1) unless
 * SerialPorts.ini maps it, and other names come back unchanged.
 */
#include <gtest/gtest.h>

#include "platform/SerialPortNames.h"
#include "support/TempRoot.h"

namespace {

TEST(SerialPortNames, ComNIsTtySNMinusOneWithoutMapping)
{
    bmtest::TempRoot root;
    EXPECT_EQ(bm::serialDeviceName("COM1"), "/dev/ttyS0");
    // Lower case is accepted too, and 12 - 1 gives ttyS11.
    EXPECT_EQ(bm::serialDeviceName("com12"), "/dev/ttyS11");
}

TEST(SerialPortNames, MappingInSerialPortsIniWins)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\nCOM3 = /dev/ttyUSB0\n");
    EXPECT_EQ(bm::serialDeviceName("COM3"), "/dev/ttyUSB0");
    // A mapping file replaces only the names it lists.
    EXPECT_EQ(bm::serialDeviceName("COM4"), "/dev/ttyS3");
}

TEST(SerialPortNames, OtherNamesAreDevicePathsAlready)
{
    bmtest::TempRoot root;
    EXPECT_EQ(bm::serialDeviceName("/dev/ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(bm::serialDeviceName("COM"), "COM");
    // Numbering starts at 1, so COM0 has no ttyS counterpart and is left alone.
    EXPECT_EQ(bm::serialDeviceName("COM0"), "COM0");
    EXPECT_EQ(bm::serialDeviceName("COM1x"), "COM1x");
}

}  // namespace
