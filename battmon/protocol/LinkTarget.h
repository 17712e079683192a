#pragma once
// Where a conversation goes: the link settings and slave address of one battery group.
#include <optional>
#include <string>
#include <string_view>

namespace bm {

struct LinkTarget {
    std::string TS_Addr;  // IPv4 address, or a serial port name beginning with "COM"
    int Port = 0;         // UDP port, both the station's and our local one
    int BPS = 0;          // baud rate of a serial link
    int EquiType = 0;
    int CTRLM_Addr = 0;
    int BatGroupID = 0;
    // The IPv4 address a UDP target is asked at and answers from, in dotted decimal: TS_Addr
    // read as an address, or what its host name resolved to. Empty: not known (yet).
    std::string PeerAddr{};
};

// An IPv4 address in four decimal parts of 0..255 as people type them (leading zeros read as
// decimal, as copied from device labels: "192.168.001.010" is 192.168.1.10; blanks around it
// ignored), in its plain form "192.168.1.10". None for anything else, which is a host name.
std::optional<std::string> dottedQuad(std::string_view text);

// A group is reached over the serial port named by TS_Addr when its first three characters,
// upper-cased, are "COM"; otherwise over UDP to TS_Addr:Port.
bool isSerialLink(std::string_view tsAddr);
inline bool isSerialLink(const LinkTarget& t) { return isSerialLink(t.TS_Addr); }

// Do two serial targets use the same port (names compared as IsSerialLink reads them, in any
// case) at the same speed? Only then can an open port be reused.
bool sameSerialPort(const LinkTarget& a, const LinkTarget& b);

// What a target shares its link with, as a key: "serial:COM3" for a serial port (one RS-485 bus,
// whatever the speed), "udp:192.168.1.10:4002" for a station's address (read as an address where
// it is one, else the host name in lower case) and port. Groups with one key are one conversation.
std::string linkKeyOf(const LinkTarget& t);

// Request texts for the target's unit and group (throw FrameLayoutError like the frame helpers).
std::string readRequestFor(const LinkTarget& t, int addr, int count);
std::string writeRequestFor(const LinkTarget& t, int addr, unsigned value = 0xF0F0);

}  // namespace bm
