/*
 * Pairs an atomic flag with an eventfd, so that code can either test for a stop cheaply or sleep
 * in poll until it comes.
 */
#include "alerts/StopSignal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace bm {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0) throw std::runtime_error("eventfd: " + std::to_string(errno));
}

StopSignal::~StopSignal()
{
    if (fd_ >= 0) ::close(fd_);
}

void StopSignal::raise()
{
    // Only the first call writes. The flag is set before the descriptor becomes readable, so a
    // woken waiter finds it set.
    if (raised_.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

bool StopSignal::waitFor(std::chrono::milliseconds d) const
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + d;
    while (!Raised()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Rounded up, so a wait never ends a fraction of a millisecond early.
        if (left <= 0) return true;
        pollfd p{fd_, POLLIN, 0};
        // The cap keeps the value within int; a longer wait goes round the loop again.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (r < 0 && errno != EINTR) return !Raised();
    }
    return false;
}

}  // namespace bm
