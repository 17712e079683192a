/*
 * Builds and checks protocol frames without opening a link. addFrameCommands hangs three
 * subcommands on the CLI11 app; the option checks run during parsing, so the callbacks work on
 * arguments already in range. The frame callbacks and crc print what the bm helpers return, while
 * check judges a given reply against its request and is the one that sets exitCode.
 */
#include "FrameCommands.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "ArgChecks.h"
#include "protocol/Frames.h"

namespace battctl {
namespace {

struct FrameArgs {
    int unit = 0, group = 0, addr = 0;
    int count = 0;
    std::string value;
};

// CLI11 fills positionals in the order they are added, so this has to run before COUNT or VALUE is
// added. The options are bound to the fields of a, which must outlive the parse.
void addFrameTarget(CLI::App* cmd, FrameArgs& a)
{
    cmd->add_option("UNIT", a.unit, "control-unit address (CTRLM_Addr)")->required()->check(CLI::Range(0, 15));
    cmd->add_option("GROUP", a.group, "battery group number (BatGroupID)")->required()->check(CLI::Range(0, 15));
    cmd->add_option("ADDR", a.addr, "register address")->required()->check(CLI::Range(0, 65535));
}

// Stricter than std::stoul, which takes a sign, leading blanks or a 0x prefix: here -1 fails on
// the minus and 0x1F on the x.
bool isHexText(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

void addFrameCommands(CLI::App& app, int& exitCode)
{
    // Shared with the callbacks, which run after this function has returned. One instance serves
    // both, because exactly one of read and write can be given.
    auto args = std::make_shared<FrameArgs>();
    auto* frame = app.add_subcommand("frame", "print a request text")->require_subcommand(1);

    auto* read = frame->add_subcommand("read", "read request: UNIT GROUP ADDR COUNT");
    addFrameTarget(read, *args);
    read->add_option("COUNT", args->count, "number of registers")->required()->check(CLI::Range(0, 65535));
    read->callback([args] { std::cout << bm::readRequest(args->unit, args->group, args->addr, args->count) << "\n"; });

    auto* write = frame->add_subcommand("write", "write request: UNIT GROUP ADDR VALUE (hex)");
    addFrameTarget(write, *args);
    write->add_option("VALUE", args->value, "register value as hex digits")
        ->required()
        ->check([](const std::string& v) { return isHexText(v) && v.size() <= 4 ? "" : "VALUE must be 1 to 4 hex digits"; });
    write->callback([args] {
        // The check above leaves 1 to 4 hex digits, so stoul cannot throw and the cast drops
        // nothing: 1F gives 31, FFFF gives 65535.
        auto value = static_cast<std::uint16_t>(std::stoul(args->value, nullptr, 16));
        std::cout << bm::writeRequest(args->unit, args->group, args->addr, value) << "\n";
    });

    auto text = std::make_shared<std::string>();
    auto* crc = app.add_subcommand("crc", "print CrcText of a hex text");
    // A text that is not whole hex bytes would be cut or read as zeros: the CRC of other bytes.
    crc->add_option("TEXT", *text, "hex text")->required()->check(hexBytes());
    crc->callback([text] { std::cout << bm::CrcText(*text) << "\n"; });

    struct CheckArgs {
        std::string kind, link, request, reply;
        int type = 0;
    };
    auto c = std::make_shared<CheckArgs>();
    auto* check = app.add_subcommand("check", "check a reply: read|write serial|udp TYPE REQUEST REPLY");
    check->add_option("KIND", c->kind)->required()->check(CLI::IsMember({"read", "write"}));
    check->add_option("LINK", c->link)->required()->check(CLI::IsMember({"serial", "udp"}));
    check->add_option("TYPE", c->type, "equipment type")->required()->check(CLI::Range(0, 255));
    check->add_option("REQUEST", c->request)->required()->check(hexBytes());
    check->add_option("REPLY", c->reply, "reply bytes as hex digits")->required()->check(hexBytes());
    check->callback([c, &exitCode] {
        const bm::Bytes reply = bm::textToBytes(c->reply);
        const bool serial = c->link == "serial";
        bool good;
        // TYPE matters only over UDP, where it picks the plain or the extended form. Read and
        // write ask separate predicates, so a type may be plain for one and extended for the
        // other.
        if (c->kind == "read")
            good = serial ? bm::isPlainReadReply(reply, c->request)
                          : (bm::usesPlainReadOverUdp(c->type) ? bm::isPlainReadReply(reply, c->request)
                                                               : bm::isExtendedReadReply(reply, c->request));
        else
            good = serial ? bm::isPlainWriteEcho(reply, c->request)
                          : (bm::usesPlainWriteOverUdp(c->type) ? bm::isPlainWriteEcho(reply, c->request)
                                                                : bm::isExtendedWriteEcho(reply, c->request));
        std::cout << (good ? "good" : "bad") << "\n";
        exitCode = good ? 0 : 1;
    });
}

}  // namespace battctl
