// Two programs of this system on one station port: battctl against another holder of the port.
#include <gtest/gtest.h>

#include <memory>

#include "support/BattsimProcess.h"
#include "support/PortHolder.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::runProgram;

TEST(PortLock, BattctlReadWhileAnotherProgramHoldsTheStationPort_FailsNamingIt_ThenWorksWhenItLetsGo)
{
    bmtest::TempRoot root;
    bmtest::BattsimProcess sim("", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    const std::string link = sim.udp().at(0);
    // The holder has to take the very port battsim was given, so it is cut from the end of the
    // reported link.
    const int port = std::stoi(link.substr(link.rfind(':') + 1));

    // Held by pointer so that the port can be released in the middle of the test.
    auto other = std::make_unique<bmtest::PortHolder>(port);
    ASSERT_TRUE(other->holding());
    // The refusal must name both the program and its pid, so the user knows what to close.
    const std::string holder = "porthold (pid " + std::to_string(other->pid()) + ")";
    const auto refused = runProgram("battctl", {"read", link, "0", "1", "1", "456", "1"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(holder), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());

    // Destroys the holder before the second read. The same command then succeeds, which shows that
    // the port alone was the obstacle.
    other.reset();
    const auto read = runProgram("battctl", {"read", link, "0", "1", "1", "456", "1"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_FALSE(read.out.empty());
}
