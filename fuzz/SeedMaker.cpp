// Writes the seed corpus of every fuzz target: the walks, chains and backup blocks run against an
// in-process battsim station, so each seed is a whole good conversation in the target's own input
// layout; the text parsers get the files the system ships. Run it after changing a target's
// input layout: fuzz_seed_maker fuzz/corpus (existing files of the same names are replaced).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "Station.h"
#include "backup/DeviceBackup.h"
#include "protocol/Frames.h"
#include "protocol/LogAddressing.h"
#include "protocol/LogWalk.h"
#include "protocol/uConst.h"
#include "realtime/RealtimeChain.h"
#include "realtime/RealtimeReading.h"
#include "records/CapRecord.h"
#include "records/CapWalk.h"
#include "registry/Records.h"

namespace {
namespace fs = std::filesystem;
using Seed = std::vector<std::uint8_t>;

// Seeds carry an index into this table, not the type itself: type 10 is written as 6. Reordering
// the entries changes what the index bytes in seeds already written refer to.
constexpr int kTypes[] = {0, 1, 2, 3, 5, 6, 10};
// The order matters to logWalks: the first five kinds feed the History seeds, the last three the
// EventRecords seeds.
constexpr bm::LogKind kKinds[] = {bm::LogKind::Vol,  bm::LogKind::Rst,   bm::LogKind::GroupVI,
                                  bm::LogKind::Tmpr, bm::LogKind::Inter, bm::LogKind::Month,
                                  bm::LogKind::Event, bm::LogKind::Alarm};
constexpr int kUnit = 1, kGroup = 2;

// Set once by main before the first writeSeed; every seed path is built under it.
fs::path outDir;

void writeSeed(const std::string& target, const std::string& name, const Seed& bytes)
{
    fs::create_directories(outDir / target);
    std::ofstream out(outDir / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// High byte first: 0x01C8 goes out as 01 C8.
void word(Seed& s, std::uint16_t w)
{
    s.push_back(static_cast<std::uint8_t>(w >> 8));
    s.push_back(static_cast<std::uint8_t>(w & 0xFF));
}
// The length takes a single byte, so a text must be at most 255 bytes long; a longer one would
// have its length cut to the low eight bits while all its bytes still followed.
void Text(Seed& s, const std::string& t)
{
    s.push_back(static_cast<std::uint8_t>(t.size()));
    s.insert(s.end(), t.begin(), t.end());
}
// One reply as FuzzInput::words reads it: the shape byte (0: as many words as asked), the words.
void Words(Seed& s, const std::vector<std::uint16_t>& words)
{
    // No count is written. The reader must already know it, from the request being answered or
    // from a size byte the caller put ahead; a shape of 0xFF or 0xFE would make it read one word
    // fewer or more.
    s.push_back(0);
    for (auto w : words) word(s, w);
}

// A file that cannot be opened gives an empty string, not an error.
std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
Seed Bytes(const std::string& t) { return Seed(t.begin(), t.end()); }

// A station with the single group kUnit/kGroup of one type, answering requests in process. It owns
// the station, and its clock moves only when a request is made.
class Peer {
public:
    explicit Peer(int type)
    {
        bsim::Scenario scenario;
        group_.unit = kUnit;
        group_.group = kGroup;
        group_.type = type;
        // Must come before the copy into the scenario, so that group() reports the same sizes the
        // station works with.
        bsim::resolveSizes(group_);
        scenario.groups.push_back(group_);
        station_ = std::make_unique<bsim::Station>(scenario, 1734259507);
    }
    const bsim::GroupConfig& group() const { return group_; }

    bm::Bytes reply(const std::string& request, bsim::Link link)
    {
        const bm::Bytes bytes = bm::textToBytes(request);
        // Each request comes 100 ms after the one before, the first at 100, so the timing does not
        // depend on how fast this program runs. Only the first reply is kept; silence becomes an
        // empty byte string.
        const auto ex = station_->handle(bytes, link, ms_ += 100);
        return ex.replies.empty() ? bm::Bytes{} : ex.replies.front().bytes;
    }
    std::vector<std::uint16_t> words(std::int32_t addr, std::int32_t count)
    {
        return bm::replyWords(reply(bm::readRequest(kUnit, kGroup, addr, count), bsim::Link::Serial));
    }

private:
    bsim::GroupConfig group_;
    std::unique_ptr<bsim::Station> station_;
    std::int64_t ms_ = 0;
};

// The walks of every log of a type; the records go to the History and EventRecords seeds.
void logWalks(int ti)
{
    const int type = kTypes[ti];
    Peer peer(type);
    // Dereferenced unchecked: a type added to kTypes needs a profile.
    const auto profile = *bm::profileOf(type);
    for (int ki = 0; ki < 8; ++ki) {
        const bm::LogKind kind = kKinds[ki];
        if (!bm::hasLog(profile, kind)) continue;
        Seed s{static_cast<std::uint8_t>(ti), static_cast<std::uint8_t>(ki)};
        std::optional<std::int32_t> points;
        if (bm::isCellTypeLog(kind)) {
            // The same 4 goes into the seed and into pointsRead, since the recorded replies only
            // fit a walk set up for that point.
            word(s, 4);
            points = bm::pointsRead(kind, type, 4);
        }
        bm::LogWalk walk(bm::logAreaOf(profile, kind), points);
        bm::LogRequest r = walk.headRequest();
        // A long log is cut after 12 exchanges, which keeps the seed small. The reply is stored
        // before the walk judges it, so the one that ends the walk is in the seed as well.
        for (int steps = 0; steps < 12; ++steps) {
            const auto w = peer.words(r.addr, r.count);
            s.push_back(0);
            Words(s, w);
            const auto step = walk.onReply(r.tag, w);
            if (step.outcome != bm::WalkOutcome::Next) break;
            r = step.request;
        }
        const std::string name = "type" + std::to_string(type) + "-" + std::string(bm::logKindName(kind));
        writeSeed("LogWalk", name, s);
        if (ki < 5) {
            Seed h{static_cast<std::uint8_t>(ki)};
            for (const auto& row : walk.RecWords) {
                // The row's size goes into one byte, so a longer row is left out whole rather than
                // cut.
                if (row.size() > 255) continue;
                h.push_back(static_cast<std::uint8_t>(row.size()));
                Words(h, row);
            }
            if (type == 0 || type == 10) writeSeed("History", name, h);
        } else if (type == 0 || type == 2 || type == 10) {
            Seed e;
            for (const auto& row : walk.RecWords) {
                if (row.size() >= 64) continue;
                // The last three kinds are counted from zero: Month is 0, Event 1 and Alarm 2. The
                // kind is repeated before each row, whereas a History seed names its kind once at
                // the start.
                e.push_back(static_cast<std::uint8_t>(ki - 5));
                e.push_back(static_cast<std::uint8_t>(row.size()));
                Words(e, row);
            }
            writeSeed("EventRecords", name, e);
        }
    }
}

// Records a realtime chain from start() until it asks for nothing more, or for 200 exchanges at
// most. The group's four counts stand ahead of the replies because they shape the chain, and so
// which requests the replies answer.
void realtimeChainSeed(int ti)
{
    const int type = kTypes[ti];
    Peer peer(type);
    const auto profile = *bm::profileOf(type);
    const auto& g = peer.group();
    Seed s{static_cast<std::uint8_t>(ti)};
    for (int n : {g.cells, g.tiebars, g.temps, g.rcaps}) word(s, static_cast<std::uint16_t>(n));
    bm::RealtimeChain chain(profile, type, bm::realtimeCountsFor(type, g.cells, g.tiebars, g.temps, g.rcaps, profile));
    bm::ChainRequest r = chain.start();
    for (int steps = 0; steps < 200; ++steps) {
        const auto w = peer.words(r.addr, r.count);
        s.push_back(0);
        Words(s, w);
        const auto step = chain.onReply(r.tag, w);
        if (step.outcome != bm::ChainOutcome::Next) break;
        r = step.request;
    }
    writeSeed("Realtime", "type" + std::to_string(type), s);
}

// Records the walk over the capacity records. Types without a layout get no CapRecords seed.
void capWalkSeed(int ti)
{
    const int type = kTypes[ti];
    const auto layout = bm::capLayoutOf(type);
    if (!layout) return;
    Peer peer(type);
    Seed s{static_cast<std::uint8_t>(ti)};
    word(s, static_cast<std::uint16_t>(peer.group().cells));
    bm::CapRecordWalk walk(*layout, peer.group().cells);
    bm::LogRequest r = walk.headRequest();
    for (int steps = 0; steps < 400; ++steps) {
        const auto w = peer.words(r.addr, r.count);
        s.push_back(0);
        Words(s, w);
        auto step = walk.onReply(r.tag, w);
        // After page 0 the walk has no request of its own until readSecond supplies one, so the 1
        // marks that choice in the seed between two replies. Any later page falls through to the
        // break below and ends the recording.
        if (step.outcome == bm::CapOutcome::PageReady && step.page == 0) {
            s.push_back(1);
            step = walk.readSecond();
        }
        if (step.outcome != bm::CapOutcome::Next) break;
        r = step.request;
    }
    writeSeed("CapRecords", "type" + std::to_string(type), s);
}

// One seed for each mix of three types, two links, and read or write: twelve files. The indexes 0,
// 1 and 6 are types 0, 1 and 10.
void frameSeeds()
{
    for (int ti : {0, 1, 6}) {
        const int type = kTypes[ti];
        Peer peer(type);
        for (bool serial : {true, false}) {
            for (bool write : {false, true}) {
                const std::uint16_t addr = 0x01C8;
                Seed s{static_cast<std::uint8_t>(ti), kUnit, kGroup};
                word(s, addr);
                s.push_back(write);
                s.push_back(serial);
                std::string request;
                if (write) {
                    word(s, 0x0001);
                    request = bm::writeRequest(kUnit, kGroup, addr, 0x0001);
                } else {
                    s.push_back(2);  // three registers
                    request = bm::readRequest(kUnit, kGroup, addr, 3);
                }
                s.push_back(0);  // the reply's own CRC
                const auto reply = peer.reply(request, serial ? bsim::Link::Serial : bsim::Link::Udp);
                // The reply runs to the end of the seed with no length, so nothing may be added
                // after it.
                s.insert(s.end(), reply.begin(), reply.end());
                writeSeed("Frames", "type" + std::to_string(type) + (serial ? "-serial" : "-udp") +
                                    (write ? "-write" : "-read"), s);
            }
        }
    }
}

void backupSeeds()
{
    Peer peer(0);
    // The even first byte selects the block exchange in the Backup target. That target adds 1 to
    // the unit and group it picks, so they are stored one lower: 0 and 1 for unit 1, group 2. The
    // last 1 selects the serial link, as used for the requests below.
    Seed s{0, kUnit - 1, kGroup - 1, 1};
    for (int block = 1; block <= 3; ++block) {
        // 125 registers are 250 bytes of data, which leaves room for five more before the one-byte
        // length below would overflow.
        const auto reply = peer.reply(bm::readRequest(kUnit, kGroup, bm::backupBlockStart(block), 125),
                                      bsim::Link::Serial);
        s.push_back(static_cast<std::uint8_t>(reply.size()));
        s.insert(s.end(), reply.begin(), reply.end());
        // An even byte tells the target not to append a CRC; the station's reply is passed on as
        // it came.
        s.push_back(0);
    }
    writeSeed("Backup", "blocks", s);
    // A restore folder: a short device backup file and one whole station record.
    Seed r{1, kUnit, kGroup};
    word(r, 8);
    for (int i = 0; i < 8; ++i) r.push_back(static_cast<std::uint8_t>(i));
    bm::TTSRecord station;
    station.TS_ID = 1;
    station.TS_Name = "一号变电站";
    station.TS_Addr = "127.0.0.2";
    station.Port = 4002;
    const auto rec = bm::encode(station);
    // This lands in the first file of bm::kParameterFiles. The seed ends here, so the lengths of
    // the files after it read as zero and they are written empty.
    word(r, static_cast<std::uint16_t>(rec.size()));
    r.insert(r.end(), rec.begin(), rec.end());
    writeSeed("Backup", "restore", r);
}

void battsimSeeds()
{
    for (int ti : {0, 6}) {
        Seed s{static_cast<std::uint8_t>(ti)};
        for (const auto& request : {bm::readRequest(kUnit, kGroup, 0x01C8, 1), bm::writeRequest(kUnit, kGroup, 0x01DC),
                                    bm::readRequest(kUnit, kGroup, 0, 125), bm::readRequest(3, 1, 0x01C8, 1)}) {
            // Each request goes in twice, first for UDP and then for serial. The last of the four
            // requests names another unit and group than the rest.
            for (bool serial : {false, true}) {
                const auto bytes = bm::textToBytes(request);
                s.push_back(serial);
                s.push_back(60);
                s.push_back(static_cast<std::uint8_t>(bytes.size()));
                s.insert(s.end(), bytes.begin(), bytes.end());
            }
        }
        writeSeed("BattsimRequest", "type" + std::to_string(kTypes[ti]), s);
    }
    const fs::path src = BATTMON_SOURCE_DIR;
    writeSeed("BattsimScenario", "example.ini", Bytes(fileText(src / "tools/battsim/example.ini")));
    writeSeed("BattsimScenario", "small.ini",
          Bytes("[station]\nudp = 127.0.0.2:4002\nclock = 2024-12-15 10:45:07\n[group 1-2.1-4]\ntype = 10\n"
                "cells = 12\n[group 1.2]\nalarm = 0:0x0000, 20:0x0011\nfault = badcrc:3@10-, delay:200\n"
                "captest = 5, 120, 0xF5\n"));
}

// Seeds for the parsers of text and record files. Short fields go first with their lengths; the
// main text follows without one, so it has to come last.
void textSeeds()
{
    const fs::path src = BATTMON_SOURCE_DIR;
    {
        Seed s;
        Text(s, "GSMConfig");
        Text(s, "MobileCount");
        const std::string ini = "[GSMConfig]\r\nBaud=9600\r\nSPComm=1\r\nDefIid=+86\r\nMobileCount=2\r\nIsLog=1\r\n"
                                "1=13800138000\r\n2=+85291234567\r\n";
        s.insert(s.end(), ini.begin(), ini.end());
        writeSeed("Ini", "gsm", s);
    }
    {
        Seed s;
        Text(s, "comm");
        Text(s, "port");
        // Mixes forms a reader has to cope with: a comment line, a quoted value, bytes above 0x7F,
        // a second section, and a port in hexadecimal, 0x9C4 being 2500.
        const std::string ini = "; alarm mail\n[comm]\nsmtp=127.0.0.1\nport=0x9C4\nuser=alarm\npsd=\"secret\"\n"
                                "subject=\xd0\xee\xb5\xe7\xb3\xd8\nemail=alarm@example.com\npass=1\nrecipientsCount=2\n"
                                "1=a@example.com\n2=b@example.com\nstarttls=require\n[SerialPorts]\nCOM3=/dev/pts/3\n";
        s.insert(s.end(), ini.begin(), ini.end());
        writeSeed("Ini", "smtp", s);
    }
    {
        Seed s;
        Text(s, "13800138000");
        Text(s, "+86");
        const std::string text = "2024-12-15 10:45:07 一号变电站 1号电池组 单体电压告警";
        s.insert(s.end(), text.begin(), text.end());
        writeSeed("SmsPdu", "alarm", s);
        Seed t;
        Text(t, "+85291234567");
        Text(t, "");
        const std::string plain = "Group 2 cleared";
        t.insert(t.end(), plain.begin(), plain.end());
        writeSeed("SmsPdu", "international", t);
    }
    {
        // "1" and "2" typed, a read of 01C8, then the unit's reply and a stray datagram.
        Peer peer(0);
        Seed s;
        Text(s, "1");
        Text(s, "2");
        s.insert(s.end(), {0x12, 0x01, 0xC8, 0, 0, 0});
        const auto reply = peer.reply(bm::readRequest(kUnit, kGroup, 0x01C8, 1), bsim::Link::Udp);
        s.push_back(0);  // from port 5000
        s.push_back(static_cast<std::uint8_t>(reply.size()));
        s.insert(s.end(), reply.begin(), reply.end());
        s.push_back(1);  // from port 4002
        s.push_back(static_cast<std::uint8_t>(reply.size()));
        // The stray datagram repeats the good reply byte for byte, so that only the port tells
        // them apart.
        s.insert(s.end(), reply.begin(), reply.end());
        writeSeed("UnittoolFrames", "read", s);
    }
    {
        std::string csv = fileText(src / "unittool/demo/DB.csv");
        std::size_t at = 0;
        // Finds the end of the twelfth line. A shorter file drives at to npos, which ends the loop
        // and leaves the text whole; otherwise the cut keeps the closing newline.
        for (int line = 0; line < 12 && at != std::string::npos; ++line) at = csv.find('\n', at + 1);
        if (at != std::string::npos) csv.resize(at + 1);
        writeSeed("UnittoolCatalogue", "demo.csv", Bytes(csv));
        // Covers CRLF line ends, bytes above 0x7F inside quotes, doubled quotes within a field,
        // and an empty last field.
        writeSeed("UnittoolCatalogue", "gbk.csv",
              Bytes("Addr_H,Addr_L,Name,Note\r\n01,C8,\"\xb1\xa8\xbe\xaf\xd7\xd6\",x\r\n01,DC,\"a \"\"quoted\"\" name\",\r\n"));
    }
    {
        bm::TTSRecord station;
        station.TS_ID = 1;
        station.TS_Name = "一号变电站";
        station.TS_Addr = "127.0.0.2";
        station.Port = 4002;
        bm::TBatGroupRecord group;
        // Assigns only the station part of the group record, so both seeds describe the same
        // station; the group's own fields are set after it.
        static_cast<bm::TTSRecord&>(group) = station;
        group.BatGroupID = 2;
        group.BatGroupName = "1号电池组";
        const auto a = bm::encode(station);
        const auto b = bm::encode(group);
        writeSeed("RecordFiles", "station", Seed(a.begin(), a.end()));
        writeSeed("RecordFiles", "group", Seed(b.begin(), b.end()));
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_maker CORPUS_DIR\n";
        return 2;
    }
    // Must precede the walks: a message from a parser is then answered with Cancel instead of
    // being shown.
    bmfuzz::Quiet();
    outDir = argv[1];
    // 7 is the number of entries in kTypes and has to grow with it.
    for (int ti = 0; ti < 7; ++ti) {
        logWalks(ti);
        realtimeChainSeed(ti);
        capWalkSeed(ti);
    }
    frameSeeds();
    backupSeeds();
    battsimSeeds();
    textSeeds();
    return 0;
}
