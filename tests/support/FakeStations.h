#pragma once
// Stations behind a FakeDeviceLink: one that keeps a group voltage/current ring, one that answers
// the sweep's alarm-word reads.
#include <QDateTime>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/DeviceStamp.h"
#include "protocol/Frames.h"
#include "protocol/uConst.h"
#include "support/FakeDeviceLink.h"
#include "support/ReplyFrames.h"

namespace bmtest {

// A type-0 control unit with a group voltage/current ring of records at the given times; replies
// go out from the event loop `delayMs` later (from the target written to), the first
// `corruptReplies` of them with a bad CRC, none while `silent`.
struct LogStation {
    FakeDeviceLink& link;
    std::map<int, std::uint16_t> regs;
    int corruptReplies = 0;
    int delayMs = 0;
    bool silent = false;
    std::function<void()> onReply;  // told right before a reply is delivered
    std::shared_ptr<int> alive = std::make_shared<int>(0);  // a reply due after the station went is not sent

    LogStation(FakeDeviceLink& l, const std::vector<QDateTime>& times) : link(l)
    {
        const bm::TLogArea area = bm::profileOf(0)->GroupVILog;
        regs[area.HeadAddr] = static_cast<std::uint16_t>(area.base());
        regs[area.HeadAddr + 1] = static_cast<std::uint16_t>(times.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            const auto w = bm::stampWords(*bm::stampOfDateTime(times[i]));
            const int at = area.base() + static_cast<int>(i) * area.RecLen;
            for (int k = 0; k < 3; ++k) regs[at + k] = w[static_cast<std::size_t>(k)];
            regs[at + 3] = 535;
        }
        link.onWrite = [this](const FakeDeviceLink::Written& w) {
            if (silent) return;
            const auto& b = w.bytes;
            const int addr = b[2] << 8 | b[3], count = b[4] << 8 | b[5];
            std::vector<std::uint16_t> words;
            for (int i = 0; i < count; ++i) words.push_back(regs.count(addr + i) ? regs[addr + i] : 0);
            bm::Bytes reply = extendedReadReply(b[0], addr, words);
            if (corruptReplies > 0) {
                --corruptReplies;
                reply = corrupted(reply);
            }
            const auto target = w.target;
            QTimer::singleShot(delayMs, [this, reply, target, gone = std::weak_ptr<int>(alive)] {
                if (gone.expired()) return;
                if (onReply) onReply();
                link.feedDatagram(reply, target.TS_Addr, target.Port);
            });
        };
    }
};

// Answers every alarm-word read like a station (alarm word 0) from the event loop, except the
// stations in `silent`.
inline void answerAlarmReads(FakeDeviceLink& on, std::vector<std::string> silent = {})
{
    auto* l = &on;
    l->onWrite = [l, silent](const FakeDeviceLink::Written& w) {
        for (const auto& s : silent)
            if (s == w.target.TS_Addr) return;
        const auto req = bm::HexOfBytes(w.bytes);
        const int slave = std::stoi(req.substr(0, 2), nullptr, 16);
        const int addr = std::stoi(req.substr(4, 4), nullptr, 16);
        const int count = std::stoi(req.substr(8, 4), nullptr, 16);
        using Words = std::vector<std::uint16_t>;
        const Words words = count == 1 ? Words{0} : Words{0x180C, 0x0F0A, 0x2D07, 0, 0, 0};
        const auto reply = bm::usesPlainReadOverUdp(w.target.EquiType) ? plainReadReply(slave, words)
                                                                       : extendedReadReply(slave, addr, words);
        const auto target = w.target;
        QTimer::singleShot(0, [l, reply, target] { l->feedDatagram(reply, target.TS_Addr, target.Port); });
    };
}

}  // namespace bmtest
