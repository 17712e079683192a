/*
 * Drives the modem's serial line through a non-blocking descriptor, with poll doing the waiting.
 * Each poll also watches the stop signal's descriptor, so a raised stop ends a write or a wait
 * early. When the line fails, the port closes itself and isOpen turns false, which tells the owner
 * to open it again. write reports failures by exception, open by its result and lastError, while
 * wait closes the port without reporting it.
 */
#include "alerts/ModemPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace bm {
namespace {

using Clock = std::chrono::steady_clock;

// termios takes its own speed constants, not plain numbers, so a rate missing from this list
// cannot be set.
bool speedOf(int baud, speed_t& out)
{
    switch (baud) {
    case 1200: out = B1200; return true;
    case 2400: out = B2400; return true;
    case 4800: out = B4800; return true;
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    case 57600: out = B57600; return true;
    case 115200: out = B115200; return true;
    case 230400: out = B230400; return true;
    default: return false;
    }
}

int millisUntil(Clock::time_point t)
{
    // Rounded up: with 0.4 ms left, rounding down would give poll a timeout of 0 and spin until
    // the time is reached.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

ModemPort::~ModemPort() { close(); }

bool ModemPort::open(const std::string& device, int baud)
{
    // Opening again drops the earlier descriptor first, so a failed open leaves the port closed.
    close();
    speed_t speed;
    if (!speedOf(baud, speed)) {
        lastError_ = device + ": unsupported baud rate " + std::to_string(baud);
        return false;
    }
    // Non-blocking, so neither the open nor a full output buffer can hold the worker up.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = device + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    // Fails for anything that is not a terminal device, which catches a wrong path such as a plain
    // file.
    if (::tcgetattr(fd, &tio) != 0) {
        lastError_ = device + ": not a serial line: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // cfmakeraw does not touch the stop bits or hardware flow control, so they are cleared here.
    // CLOCAL ignores the carrier line and CREAD turns the receiver on.
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever has arrived.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        lastError_ = device + ": cannot set the line: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A pseudo-terminal has no modem lines: failing to raise them there is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    [[maybe_unused]] int r = ::ioctl(fd, TIOCMBIS, &lines);
    // Stored only after every required step has worked; the failure paths above close the local
    // descriptor themselves.
    fd_ = fd;
    device_ = device;
    lastError_.clear();
    return true;
}

void ModemPort::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ModemPort::write(std::string_view bytes, const StopSignal& stop, std::chrono::milliseconds stuckAfter)
{
    auto stuckAt = Clock::now() + stuckAfter;
    while (!bytes.empty()) {
        if (fd_ < 0) throw ModemPortError("modem port is not open");
        // Unlike the line failures below, a stop leaves the port open, possibly with part of the
        // bytes already sent.
        if (stop.Raised()) throw ModemPortError("stopped");
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            // The limit runs from the last progress, not from the start: a slow line may take
            // longer than stuckAfter in total as long as it keeps accepting bytes.
            stuckAt = Clock::now() + stuckAfter;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (Clock::now() >= stuckAt) {
                close();
                throw ModemPortError(device_ + ": the line takes no more bytes");
            }
            pollfd p[2] = {{fd_, POLLOUT, 0}, {stop.fd(), POLLIN, 0}};
            if (::poll(p, 2, millisUntil(stuckAt)) < 0 && errno != EINTR) {
                const std::string why = std::strerror(errno);
                close();
                throw ModemPortError(device_ + ": " + why);
            }
            // After an interrupted poll revents is still 0 from the initialiser, so the loop
            // simply tries again.
            if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                close();
                throw ModemPortError(device_ + ": line closed");
            }
            continue;
        }
        const std::string why = n < 0 ? std::strerror(errno) : "nothing written";
        close();
        throw ModemPortError(device_ + ": write failed: " + why);
    }
}

// With a readInterval of 50 ms, bytes arriving at 0 and 30 ms are handed on together at about 80
// ms, since each read moves the end of the burst. The callback runs on the calling thread, inside
// this wait.
bool ModemPort::wait(std::chrono::milliseconds d, std::chrono::milliseconds readInterval, const StopSignal& stop,
                     const std::function<void(std::string_view)>& onReceive)
{
    const auto deadline = Clock::now() + d;
    std::string burst;
    Clock::time_point burstEnd{};
    auto flush = [&] {
        if (!burst.empty() && onReceive) onReceive(burst);
        burst.clear();
    };
    while (!stop.Raised()) {
        const auto now = Clock::now();
        // Checked before the deadline, so a finished burst goes out first.
        if (!burst.empty() && now >= burstEnd) flush();
        if (now >= deadline) break;
        auto until = deadline;
        if (!burst.empty() && burstEnd < until) until = burstEnd;
        // The stop signal comes first so that a closed port can be left out by passing a count of
        // 1; the wait then still lasts its full time.
        pollfd p[2] = {{stop.fd(), POLLIN, 0}, {fd_, POLLIN, 0}};
        const nfds_t count = fd_ >= 0 ? 2 : 1;
        const int r = ::poll(p, count, millisUntil(until));
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (count == 2 && (p[1].revents & POLLIN)) {
            char buf[512];
            // Never asks for 0 bytes, because a full burst is flushed as soon as it reaches
            // kMaxBurst.
            const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, kMaxBurst - burst.size()));
            if (n > 0) {
                burst.append(buf, static_cast<std::size_t>(n));
                burstEnd = Clock::now() + readInterval;
                if (burst.size() >= kMaxBurst) {
                    // Never silent: hand it on and take a breath before reading on.
                    flush();
                    // The pause never runs past the deadline, and it polls only the stop signal,
                    // so waiting input cannot cut it short.
                    const auto breath = std::min(deadline, Clock::now() + readInterval);
                    pollfd s{stop.fd(), POLLIN, 0};
                    while (!stop.Raised() && Clock::now() < breath && ::poll(&s, 1, millisUntil(breath)) < 0 &&
                           errno == EINTR) {
                    }
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // End of file or a read error: the line is gone; the next open check reopens it.
            close();
        } else if (count == 2 && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
            close();
        }
    }
    // Hands on a burst cut short by the deadline, a stop or a poll error.
    flush();
    // True only says that no stop was raised; the line may have been lost meanwhile, which isOpen
    // shows.
    return !stop.Raised();
}

}  // namespace bm
