#pragma once
// Helper programs (battsim, mosquitto, porthold) die with the test that started them: a test
// aborted by a sanitizer or a crash runs no destructor, and its children would run on for ever.
#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace bmtest {

inline void dieWithTest(QProcess& p)
{
#ifdef Q_OS_LINUX
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#else
    (void)p;
#endif
}

}  // namespace bmtest
