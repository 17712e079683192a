#include <gtest/gtest.h>

#include <filesystem>

#include "common/UdpPortLock.h"
#include "support/PortHolder.h"

using common::UdpPortLock;
using bmtest::PortHolder;
using bmtest::PortLockFree;

namespace {

std::filesystem::path LockFile(int port)
{
    return std::filesystem::path(common::LockFolder()) / ("battmon-udp-" + std::to_string(port) + ".lock");
}

}  // namespace

TEST(UdpPortLock, LinksOfOneProgramShareThePort_AnotherProgramIsRefusedUntilAllLetGo)
{
    UdpPortLock a, b;
    ASSERT_TRUE(a.acquire(4002)) << a.error();
    ASSERT_TRUE(a.acquire(4002));  // a rebind of the same port
    ASSERT_TRUE(b.acquire(4002)) << b.error();
    EXPECT_TRUE(std::filesystem::exists(LockFile(4002)));
    EXPECT_FALSE(PortLockFree(4002));
    a.release();
    EXPECT_FALSE(PortLockFree(4002));
    b.release();
    EXPECT_EQ(b.port(), 0);
    EXPECT_TRUE(PortLockFree(4002));
    EXPECT_FALSE(std::filesystem::exists(LockFile(4002)));
}

TEST(UdpPortLock, AnotherProgramHoldingThePort_IsNamedWithItsPid)
{
    UdpPortLock lock;
    {
        PortHolder other(4002);
        ASSERT_TRUE(other.holding());
        EXPECT_FALSE(lock.acquire(4002));
        EXPECT_EQ(lock.port(), 0);
        EXPECT_EQ(lock.holder(), "porthold (pid " + std::to_string(other.pid()) + ")");
        EXPECT_NE(lock.error().find("UDP port 4002 is in use by porthold (pid "), std::string::npos) << lock.error();
        EXPECT_TRUE(lock.acquire(4003)) << "another port is free";
    }
    EXPECT_TRUE(lock.acquire(4002)) << lock.error();
    EXPECT_TRUE(lock.holder().empty());
}

TEST(UdpPortLock, ALockLeftByAKilledProgramIsTakenOver)
{
    PortHolder other(4002);
    ASSERT_TRUE(other.holding());
    other.kill();
    ASSERT_TRUE(std::filesystem::exists(LockFile(4002)));
    UdpPortLock lock;
    EXPECT_TRUE(lock.acquire(4002)) << lock.error();
}

TEST(UdpPortLock, ChangingThePortLetsTheOldOneGo)
{
    UdpPortLock lock;
    ASSERT_TRUE(lock.acquire(4002));
    ASSERT_TRUE(lock.acquire(4005));
    EXPECT_EQ(lock.port(), 4005);
    EXPECT_TRUE(PortLockFree(4002));
    EXPECT_FALSE(PortLockFree(4005));
}

TEST(UdpPortLock, AnUnwritableLockFolderIsNamed)
{
    const std::string saved = common::LockFolder();
    setenv("BATTMON_LOCK_DIR", "/proc/battmon-no-such-folder", 1);
    UdpPortLock lock;
    EXPECT_FALSE(lock.acquire(4002));
    EXPECT_NE(lock.error().find("/proc/battmon-no-such-folder/battmon-udp-4002.lock"), std::string::npos) << lock.error();
    EXPECT_TRUE(lock.holder().empty());
    setenv("BATTMON_LOCK_DIR", saved.c_str(), 1);
}
