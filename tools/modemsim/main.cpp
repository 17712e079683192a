// modemsim: a GSM modem on a pseudo-terminal. It answers like a modem in PDU mode ("OK", "> "
// after AT+CMGS, "+CMGS: n" after the PDU and Ctrl-Z), records every command and PDU it gets
// and decodes each PDU into the number and text it carries.
//
//   modemsim [--link PATH] [--record FILE] [--raw FILE] [--quiet] [--exit-with-parent]
//
// stdout: "serial <pty path>", "ready", then one line per record unless --quiet.
// Records: "CMD <command>", "PDU <hex>", "SMS <number> <text>" or "BAD <why>".
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// [0] is polled by main's loop, [1] is written by the signal handler.
int signalPipe[2] = {-1, -1};

// Only wakes poll(); the loop then ends normally and main can remove the link, which a default
// signal death would skip.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// Writes each record to the file, to stdout, or to both. fd -1 means no file; quiet affects stdout
// only.
struct Recorder {
    int fd = -1;
    bool quiet = false;

    void Line(const std::string& s) const
    {
        const std::string line = s + "\n";
        // The newline is already part of the line, so a record goes to the file in a single write.
        if (fd >= 0) [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
        if (!quiet) {
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }
};

int hexVal(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Octets of a hex text; false when it is not whole hex octets.
bool octets(const std::string& hex, std::string& out)
{
    if (hex.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexVal(hex[i]), lo = hexVal(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Encodes one code point in one to four bytes: U+00E9 gives C3 A9, U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes an SMS-SUBMIT; returns "" and sets why when it is not one this modem understands.
// tpduLen receives the octets after the service-centre part.
std::string decodeSubmit(const std::string& hex, std::string& why, std::size_t& tpduLen)
{
    std::string o;
    if (!octets(hex, o)) {
        why = "not hex octets";
        return {};
    }
    // Goes through unsigned char because plain char may be signed, and 0x91 would then turn
    // negative.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(o[i]); };
    std::size_t i = 0;
    if (o.empty()) {
        why = "empty";
        return {};
    }
    // The first octet counts the service-centre octets after it: 00 puts the message at index 1,
    // 07 at index 8.
    i = 1 + at(0);  // service-centre address
    // Set before the format checks; the comparison keeps the unsigned subtraction from wrapping
    // when the service-centre length runs past the end.
    tpduLen = o.size() >= i ? o.size() - i : 0;
    // Four octets are read before the next length check: the first octet, message reference, digit
    // count and number type.
    if (i + 4 > o.size()) {
        why = "too short";
        return {};
    }
    const unsigned first = at(i++);
    if ((first & 0x03) != 0x01) {
        why = "not an SMS-SUBMIT";
        return {};
    }
    ++i;  // message reference
    const unsigned digits = at(i++);
    const unsigned type = at(i++);
    // Two digits share an octet, so 11 digits take 6 octets.
    const std::size_t numOctets = (digits + 1) / 2;
    // The 3 covers the protocol identifier, data coding and user data length. A validity period,
    // if present, is covered by the later check.
    if (i + numOctets + 3 > o.size()) {
        why = "number runs past the end";
        return {};
    }
    std::string number = type == 0x91 ? "+" : "";
    for (unsigned k = 0; k < digits; ++k) {
        const unsigned char b = at(i + k / 2);
        // The low half of an octet holds the earlier digit: 0x21 reads "12". With an odd count the
        // filler in the last high half is never reached.
        const unsigned d = k % 2 == 0 ? (b & 0x0F) : (b >> 4);
        number += d < 10 ? static_cast<char>('0' + d) : '?';
    }
    i += numOctets;
    ++i;  // protocol identifier
    const unsigned dcs = at(i++);
    // Bits 3 and 4 tell the form of the validity period: 0 means none, 2 the one-octet relative
    // form, and the other two take seven octets.
    const unsigned vpf = (first >> 3) & 0x03;
    if (vpf == 2) i += 1;
    else if (vpf != 0) i += 7;
    if (i >= o.size()) {
        why = "no user data length";
        return {};
    }
    const unsigned udl = at(i++);
    if (dcs != 0x08) {
        why = "data coding " + std::to_string(dcs) + " is not UCS-2";
        return {};
    }
    // With UCS-2 the length counts octets, not characters, and must match exactly, so both a cut
    // PDU and trailing octets are refused.
    if (i + udl != o.size()) {
        why = "user data length " + std::to_string(udl) + " but " + std::to_string(o.size() - i) + " octets follow";
        return {};
    }
    std::string text;
    for (std::size_t k = i; k + 1 < o.size(); k += 2) {
        unsigned cp = at(k) * 256u + at(k + 1);
        if (cp >= 0xD800 && cp < 0xDC00 && k + 3 < o.size()) {
            const unsigned lo = at(k + 2) * 256u + at(k + 3);
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            // The extra k += 2 steps over the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            k += 2;
        }
        appendUtf8(text, cp);
    }
    // The space makes a decoded message non-empty even without number or text, so endPdu can take
    // an empty result as failure.
    return number + " " + text;
}

// A two-state reader of the client's bytes. buf_ collects a command until a line end or, after
// AT+CMGS, a PDU until Ctrl-Z; inPdu_ says which. Input may arrive in pieces of any size, since
// the state lives between calls.
class Modem {
public:
    Modem(int master, const Recorder& rec, int rawFd) : master_(master), rec_(rec), rawFd_(rawFd) {}

    void feed(const char* data, std::size_t n)
    {
        // The raw copy is written before the bytes are interpreted, so it also holds line ends,
        // Esc and Ctrl-Z, which the records leave out.
        if (rawFd_ >= 0) [[maybe_unused]] auto w = ::write(rawFd_, data, n);
        for (std::size_t k = 0; k < n; ++k) byte(data[k]);
    }

private:
    void reply(const std::string& s) { [[maybe_unused]] auto w = ::write(master_, s.data(), s.size()); }

    void byte(char c)
    {
        if (inPdu_) {
            if (c == 0x1A) {
                endPdu();
            } else if (c == 0x1B) {  // Esc cancels the message
                inPdu_ = false;
                buf_.clear();
                // Cancelling leaves no PDU record and does not use up a message reference.
                reply("\r\nOK\r\n");
            } else if (c != '\r' && c != '\n') {
                buf_ += c;
            }
            return;
        }
        // CR and LF each end a command; for CR LF the second one finds an empty buffer, which
        // command() ignores.
        if (c == '\r' || c == '\n') {
            command();
            return;
        }
        buf_ += c;
    }

    void command()
    {
        const std::string line = buf_;
        buf_.clear();
        if (line.empty()) return;
        rec_.Line("CMD " + line);
        // Upper case serves only for matching, so "at+cmgs=19" works while the record keeps the
        // command as typed.
        std::string upper = line;
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (upper.rfind("AT+CMGS=", 0) == 0) {
            // 8 is the length of "AT+CMGS=". Text that is not a number gives 0, which endPdu later
            // refuses as a mismatch.
            announced_ = std::atoi(line.c_str() + 8);
            inPdu_ = true;
            reply("\r\n> ");
        } else if (upper.rfind("AT", 0) == 0) {
            reply("\r\nOK\r\n");
        } else {
            reply("\r\nERROR\r\n");
        }
    }

    void endPdu()
    {
        // Back to command mode before decoding, so a refused PDU does not leave the modem waiting
        // for more of it.
        inPdu_ = false;
        const std::string pdu = buf_;
        buf_.clear();
        rec_.Line("PDU " + pdu);
        std::string why;
        std::size_t tpduLen = 0;
        const std::string sms = decodeSubmit(pdu, why, tpduLen);
        if (sms.empty()) {
            rec_.Line("BAD " + why);
            reply("\r\n+CMS ERROR: 304\r\n");
            return;
        }
        // The announced length leaves out the service-centre part: a PDU of 20 octets that starts
        // with 00 needs AT+CMGS=19.
        if (static_cast<std::size_t>(announced_) != tpduLen) {
            rec_.Line("BAD AT+CMGS announced " + std::to_string(announced_) + " octets, the PDU has " +
                      std::to_string(tpduLen));
            reply("\r\n+CMS ERROR: 304\r\n");
            return;
        }
        rec_.Line("SMS " + sms);
        // The reference rises only for accepted messages, so the first one gets 1.
        reply("\r\n+CMGS: " + std::to_string(++reference_) + "\r\n\r\nOK\r\n");
    }

    int master_;
    // Held by reference, so the Recorder must outlive the Modem; main declares it first.
    const Recorder& rec_;
    int rawFd_;
    std::string buf_;
    bool inPdu_ = false;
    int announced_ = 0;
    int reference_ = 0;
};

// An empty path gives -1, which Recorder and Modem take as "do not write". A file that cannot be
// opened ends the program. Appending keeps the records of earlier runs.
int openAppend(const std::string& path)
{
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "modemsim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"modemsim - a GSM modem in PDU mode on a pseudo-terminal"};
    std::string link, record, raw;
    bool quiet = false, withParent = false;
    app.add_option("--link", link, "make PATH a symbolic link to the pseudo-terminal (replaces an old link)");
    app.add_option("--record", record, "append every command, PDU and decoded message to FILE");
    app.add_option("--raw", raw, "append every byte received to FILE");
    app.add_flag("--quiet", quiet, "print only the serial and ready lines");
    app.add_flag("--exit-with-parent", withParent, "end when the program that started this one ends");
    CLI11_PARSE(app, argc, argv);

    // The kernel then sends SIGTERM when the parent ends, so once the handler below is installed
    // this takes the same way out as an ordinary kill.
    if (withParent) ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The client's end can be opened only after grantpt and unlockpt, so both come before the open
    // below.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "modemsim: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string slavePath = ::ptsname(master);
    // Held open so the line stays up while the client closes and reopens its end; raw, so
    // nothing we answer is echoed back to us.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        std::fprintf(stderr, "modemsim: cannot open %s: %s\n", slavePath.c_str(), std::strerror(errno));
        return 1;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);

    if (!link.empty()) {
        struct stat st {};
        // Only a symbolic link is removed. An ordinary file at that path stays, and symlink() then
        // fails and ends the program.
        if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
        if (::symlink(slavePath.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "modemsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
            return 1;
        }
    }

    Recorder rec{openAppend(record), quiet};
    Modem modem(master, rec, openAppend(raw));

    // Created before the handlers are installed, because they write to it.
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGHUP, onSignal);

    // Printed once the terminal is raw and the link exists, so a client may open either path as
    // soon as it reads this.
    std::printf("serial %s\nready\n", slavePath.c_str());
    std::fflush(stdout);

    for (;;) {
        pollfd p[2] = {{master, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            // A signal interrupts poll(); the next round finds the handler's byte in the pipe and
            // leaves the loop.
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the terminal, so input still waiting when a stop signal arrives is not
        // read.
        if (p[1].revents) break;
        if (p[0].revents & POLLIN) {
            char buf[1024];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) modem.feed(buf, static_cast<std::size_t>(n));
        }
    }
    if (!link.empty()) ::unlink(link.c_str());
    return 0;
}
