#include "batterytest/TestRunner.h"

namespace bm {

TestRunner::TestRunner(ExchangeDriver& driver, TestChain& chain, QObject* parent)
    : QObject(parent), driver_(driver), chain_(chain)
{
    driver_.onAction = [this](const Action& a) {
        if (onAction) onAction(a);
        apply(chain_.onAction(a));
    };
    driver_.noticeFor = [this](const Notice& n) { return chain_.noticeFor(n); };
}

// The driver may outlive the runner (a window closing its link last): it must not call back.
TestRunner::~TestRunner()
{
    driver_.onAction = {};
    driver_.noticeFor = {};
}

void TestRunner::start()
{
    const TestSend first = chain_.begin();
    if (onChanged) onChanged();
    driver_.start(first.request, first.tag, first.delayMs);
}

void TestRunner::startCancel()
{
    const TestSend s = chain_.beginCancel();
    if (onChanged) onChanged();
    driver_.start(s.request, s.tag, s.delayMs);
}

void TestRunner::cancel() { apply(chain_.cancel()); }

void TestRunner::apply(const TestStep& s)
{
    if (s.notice) ShowNotice(*s.notice);
    if (s.send)
        driver_.start(s.send->request, s.send->tag, s.send->delayMs);
    else if (s.end)
        driver_.end();
    if (s.changed && onChanged) onChanged();
}

}  // namespace bm
