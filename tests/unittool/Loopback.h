#pragma once
// Loopback addresses of this test process only (127.a.b.host, a and b from the process id), so
// test processes running side by side never receive each other's datagrams on port 4002.
#include <QHostAddress>
#include <functional>
#include <unistd.h>

#include "support/RunUntil.h"

namespace uttest {

inline QHostAddress testLoopback(int host)
{
    const auto pid = static_cast<unsigned>(::getpid());
    return QHostAddress(QStringLiteral("127.%1.%2.%3").arg(100 + pid % 100).arg(1 + (pid / 100) % 250).arg(host));
}

// The address with every part written with three digits ("127.101.007.010"), as people copy
// addresses from device labels.
inline QString zeroPadded(const QHostAddress& a)
{
    const quint32 v = a.toIPv4Address();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v >> 24, 3, 10, QLatin1Char('0'))
        .arg((v >> 16) & 0xFF, 3, 10, QLatin1Char('0'))
        .arg((v >> 8) & 0xFF, 3, 10, QLatin1Char('0'))
        .arg(v & 0xFF, 3, 10, QLatin1Char('0'));
}

// Runs the event loop until pred holds; false if it still does not after timeoutMs (a guard
// against a hang, not a measurement).
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    return bmtest::runUntil(pred, timeoutMs);
}

}  // namespace uttest
