// battmon's UDP endpoint and another program of this system on one station port.
#include <gtest/gtest.h>

#include <QUdpSocket>

#include "protocol/QtDeviceLink.h"
#include "support/PortHolder.h"

using namespace bm;
using bmtest::PortHolder;
using bmtest::portLockFree;

namespace {

// A station port nobody on this host uses now.
int freePort()
{
    QUdpSocket s;
    // Port 0 lets the system choose an unused port. The socket closes on return, so nothing
    // reserves the number afterwards; 0 comes back when the bind fails.
    if (!s.bind(QHostAddress::AnyIPv4, 0)) return 0;
    return s.localPort();
}

LinkTarget Station(int port) { return LinkTarget{"127.0.0.2", port, 0, 0, 1, 1}; }

}  // namespace

TEST(UdpPortSharing, PortHeldByAnotherProgram_OpenFailsNamingIt)
{
    const int port = freePort();
    PortHolder other(port);
    ASSERT_TRUE(other.holding());
    QtDeviceLink link;
    EXPECT_FALSE(link.open(Station(port)));
    EXPECT_NE(link.lastError().find("porthold (pid " + std::to_string(other.pid()) + ")"), std::string::npos)
        << link.lastError();
    // After the refused open, a send to the same target has to report failure as well.
    EXPECT_FALSE(link.send(Station(port), Bytes{1, 2}));
}

TEST(UdpPortSharing, TheEndpointHoldsThePortWhileBound_RebindsKeepIt_CloseAndAnotherPortLetItGo)
{
    const int port = freePort(), other = freePort();
    ASSERT_NE(port, other);
    QtDeviceLink link;
    ASSERT_TRUE(link.open(Station(port))) << link.lastError();
    // Opening the same port again must not fail on the lock this link holds itself.
    ASSERT_TRUE(link.open(Station(port))) << link.lastError();
    EXPECT_FALSE(portLockFree(port));
    // Moving to another port must take the new lock and let the old one go, without a close() in
    // between.
    ASSERT_TRUE(link.open(Station(other))) << link.lastError();
    EXPECT_TRUE(portLockFree(port));
    EXPECT_FALSE(portLockFree(other));
    link.close();
    EXPECT_TRUE(portLockFree(other));
}

TEST(UdpPortSharing, ASimulatorOnALoopbackAddressStillBindsBeside)
{
    const int port = freePort();
    QtDeviceLink link;
    ASSERT_TRUE(link.open(Station(port))) << link.lastError();
    // The link already has this port bound, so the second socket has to ask for sharing too.
    QUdpSocket sim;  // battsim takes no lock
    EXPECT_TRUE(sim.bind(QHostAddress("127.0.0.2"), static_cast<quint16>(port),
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        << sim.errorString().toStdString();
}
