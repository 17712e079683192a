/*
 * Exercises the per-port lock file that keeps two programs from using the same UDP port. Most
 * tests take a lock in this process and set it against a helper program that holds, or held, the
 * same port, or against a lock file written by hand. What decides is whether a holder is alive:
 * locks left by dead programs are taken over, while a live one is refused. An empty file counts as
 * abandoned only once it has some age.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QSysInfo>
#include <chrono>
#include <filesystem>
#include <optional>

#include "common/UdpPortLock.h"
#include "support/PortHolder.h"
#include "support/TempRoot.h"

using common::UdpPortLock;
using bmtest::PortHolder;
using bmtest::portLockFree;

namespace {

// Has to match the name the lock itself uses, as the tests plant files here and look for them.
std::filesystem::path lockFile(int port)
{
    return std::filesystem::path(common::lockFolder()) / ("battmon-udp-" + std::to_string(port) + ".lock");
}

// A file as left by a kill or a power cut some time ago.
void leaveOld(const std::filesystem::path& p, const std::string& bytes)
{
    bmtest::writeFileBytes(p, bytes);
    // Dated an hour back, because an empty file made just now is treated as belonging to a program
    // that is about to lock it.
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

// What QLockFile writes for a program of this system that is gone now.
std::string deadHolderText()
{
    QProcess gone;
    gone.start(QString::fromStdString((bmtest::binDir() / "porthold").string()), {});
    gone.waitForStarted(10000);
    // Read before waiting for the end, since processId() gives 0 once the process has finished.
    // The text that follows has the pid, the program name and the host name on a line each, and
    // the host must be this one for the pid to be checked here.
    const qint64 pid = gone.processId();
    gone.waitForFinished(10000);
    return std::to_string(pid) + "\nporthold\n" + QSysInfo::machineHostName().toStdString() + "\n";
}

}  // namespace

TEST(UdpPortLock, LinksOfOneProgramShareThePort_AnotherProgramIsRefusedUntilAllLetGo)
{
    UdpPortLock a, b;
    ASSERT_TRUE(a.acquire(4002)) << a.error();
    // Taking the port twice does not count twice: the single release of each object below is
    // enough to free it.
    ASSERT_TRUE(a.acquire(4002));  // a rebind of the same port
    ASSERT_TRUE(b.acquire(4002)) << b.error();
    EXPECT_TRUE(std::filesystem::exists(lockFile(4002)));
    EXPECT_FALSE(portLockFree(4002));
    a.release();
    EXPECT_FALSE(portLockFree(4002));
    b.release();
    EXPECT_EQ(b.port(), 0);
    EXPECT_TRUE(portLockFree(4002));
    EXPECT_FALSE(std::filesystem::exists(lockFile(4002)));
}

TEST(UdpPortLock, AnotherProgramHoldingThePort_IsNamedWithItsPid)
{
    UdpPortLock lock;
    {
        // The inner scope ends the other program, so the same lock object meets the port first
        // taken and then free.
        PortHolder other(4002);
        ASSERT_TRUE(other.holding());
        EXPECT_FALSE(lock.acquire(4002));
        EXPECT_EQ(lock.port(), 0);
        EXPECT_EQ(lock.holder(), "porthold (pid " + std::to_string(other.pid()) + ")");
        EXPECT_NE(lock.error().find("UDP port 4002 is in use by porthold (pid "), std::string::npos) << lock.error();
        // A refusal leaves the object usable, and it now holds 4003. Taking 4002 after the scope
        // is therefore a change of port, and it also clears the holder named by the refusal.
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
    // A killed program cannot clean up, so its file is still there. Without this check the
    // takeover might only be an ordinary first lock.
    ASSERT_TRUE(std::filesystem::exists(lockFile(4002)));
    UdpPortLock lock;
    EXPECT_TRUE(lock.acquire(4002)) << lock.error();
}

TEST(UdpPortLock, ChangingThePortLetsTheOldOneGo)
{
    UdpPortLock lock;
    ASSERT_TRUE(lock.acquire(4002));
    // No release in between: acquiring another port gives up the first one.
    ASSERT_TRUE(lock.acquire(4005));
    EXPECT_EQ(lock.port(), 4005);
    EXPECT_TRUE(portLockFree(4002));
    EXPECT_FALSE(portLockFree(4005));
}

TEST(UdpPortLock, AnUnwritableLockFolderIsNamed)
{
    const std::string saved = common::lockFolder();
    // Folders cannot be made under /proc, not even by root, so creating the lock file fails
    // whoever runs the test. The checks are EXPECT so that the old folder is put back at the end
    // even when one fails.
    setenv("BATTMON_LOCK_DIR", "/proc/battmon-no-such-folder", 1);
    UdpPortLock lock;
    EXPECT_FALSE(lock.acquire(4002));
    EXPECT_NE(lock.error().find("/proc/battmon-no-such-folder/battmon-udp-4002.lock"), std::string::npos) << lock.error();
    EXPECT_TRUE(lock.holder().empty());
    setenv("BATTMON_LOCK_DIR", saved.c_str(), 1);
}

TEST(UdpPortLock, ALockFileNamingNoLiveHolderIsTakenOver)
{
    struct Case {
        const char* what;
        std::optional<std::string> lock;    // left some time ago; nullopt: a holder killed just now
        std::optional<std::string> rmlock;  // beside it, left by a kill while clearing a lock just now
    };
    const std::string dead = deadHolderText();
    // The garbage text is given with its length, 16, because it holds a zero byte that would
    // otherwise end it after one character.
    const Case cases[] = {
        {"an empty lock file", std::string(), std::nullopt},
        {"a garbage lock file", std::string("\xff\x00\x13 not a lock\n\n", 16), std::nullopt},
        {"a lock naming a dead holder", dead, std::nullopt},
        {"an empty .rmlock", std::nullopt, std::string()},
        {"a .rmlock naming a dead holder", std::nullopt, dead},
    };
    int port = 4100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A port of its own for each case, 4101 to 4105, so nothing left by one can affect the
        // next.
        ++port;
        if (c.lock) {
            leaveOld(lockFile(port), *c.lock);
        } else {
            PortHolder killed(port);
            ASSERT_TRUE(killed.holding());
            // The .rmlock cases need a real abandoned lock beside them, so that clearing it runs
            // into the .rmlock.
            killed.kill();
        }
        const auto rmlock = lockFile(port).string() + ".rmlock";
        if (c.rmlock) bmtest::writeFileBytes(rmlock, *c.rmlock);
        ASSERT_TRUE(std::filesystem::exists(lockFile(port)));

        UdpPortLock lock;
        EXPECT_TRUE(lock.acquire(port)) << lock.error();
        EXPECT_FALSE(portLockFree(port)) << "held by this test now";
        // An empty one made this moment may be another program's that has not locked it yet.
        if (c.rmlock && !c.rmlock->empty()) {
            EXPECT_FALSE(std::filesystem::exists(rmlock));
        }
    }
}

TEST(UdpPortLock, ALiveHolderIsRefusedWhateverItsFileSays)
{
    PortHolder other(4002);
    ASSERT_TRUE(other.holding());
    // The file is emptied and dated back while its holder still runs. Age and content would both
    // allow a takeover, so only the holder being alive prevents it. With no name left to read, the
    // holder is given as another program.
    leaveOld(lockFile(4002), "");
    UdpPortLock lock;
    EXPECT_FALSE(lock.acquire(4002));
    EXPECT_EQ(lock.holder(), "another program");
    EXPECT_NE(lock.error().find("UDP port 4002 is in use"), std::string::npos) << lock.error();
    EXPECT_TRUE(std::filesystem::exists(lockFile(4002)));
}

TEST(UdpPortLock, AnEmptyLockFileMadeThisMoment_IsLeftToItsMaker)
{
    // Its maker may be between creating it and locking it.
    bmtest::writeFileBytes(lockFile(4002), "");
    // The same empty file is taken over when it is an hour old, so its age alone makes the
    // difference here.
    UdpPortLock lock;
    EXPECT_FALSE(lock.acquire(4002));
    EXPECT_TRUE(std::filesystem::exists(lockFile(4002)));
    // The refused lock leaves the file in place, so the test clears it itself.
    std::filesystem::remove(lockFile(4002));
}
