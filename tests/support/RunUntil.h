#pragma once
// Runs the event loop until done() holds; the bound only keeps a broken test from hanging (it is
// not a measurement). Returns done() at the end.
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

namespace bmtest {

inline bool runUntil(const std::function<bool()>& done, int boundMs = 10000)
{
    QEventLoop loop;
    QTimer poll, bound;
    QObject::connect(&poll, &QTimer::timeout, [&] { if (done()) loop.quit(); });
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    bound.start(boundMs);
    if (!done()) loop.exec();
    return done();
}

}  // namespace bmtest
