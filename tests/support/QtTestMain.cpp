// Test main for every suite: a QApplication exists (offscreen unless the caller chose a
// platform), so widgets, timers and sockets work in any test.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Tests that run programs or read fixtures find them through these.
    setenv("BATTMON_SOURCE_DIR", BATTMON_TEST_SOURCE_DIR, 0);
    setenv("BATTMON_BIN_DIR", BATTMON_TEST_BIN_DIR, 0);
    // Every test process keeps its UDP port locks to itself, and so do the programs it starts:
    // tests running side by side use the same port numbers.
    QTemporaryDir lockDir;
    if (lockDir.isValid()) setenv("BATTMON_LOCK_DIR", lockDir.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
