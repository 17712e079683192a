/*
 * Runs a register backup as a state machine that sends nothing itself: start() returns the first
 * request, and handle() turns the actions of the exchange cycle into the next request or an end.
 * deviceBackupOptions hands the cycle the check that decides which replies count as good.
 * blocksDone_ ties the parts together, giving the place in the table, the next request and the
 * block named in an error. Call start() first; actions outside Running are ignored.
 */
#include "backup/DeviceBackup.h"

#include <algorithm>

#include "backup/BackupFiles.h"
#include "protocol/Frames.h"
#include "protocol/LogWalk.h"

namespace bm {

namespace {

constexpr std::size_t kBlockBytes = 2 * kBackupBlockRegisters;

void say(const std::shared_ptr<std::string>& why, std::string text)
{
    if (why) *why = std::move(text);
}

}  // namespace

ReplyCheck backupReplyCheck(std::shared_ptr<std::string> why)
{
    return [why](ByteView reply, std::string_view request, bool serial, int type) {
        const std::size_t n = reply.size();
        bool framed = false;
        if (serial) {
            framed = crcTrails(reply);
        } else {
            framed = CheckReadReply(reply, request, type);
        }
        // The byte count and the length must both cover 125 registers: the words are read from
        // the reply itself, never past its end.
        const std::size_t trailer = serial || usesPlainReadOverUdp(type) ? 2 : 6;
        // Three leading bytes, 250 of data and the trailer make 255 or 259 bytes in all. A reply
        // too short to hold a byte count gets 0 and is refused below.
        const std::size_t count = n > 2 ? reply[2] : 0;
        const bool fewer = count < kBlockBytes && n == 3 + count + trailer;
        if (!framed || n != 3 + kBlockBytes + trailer || count != kBlockBytes) {
            // Only the wording depends on this. A five-byte serial reply with a good CRC and 2 as
            // its third byte is not fewer, as 3 + 2 + 2 is 7, but framed still picks the first
            // text.
            if (fewer || framed)
                say(why, "reply of " + std::to_string(n) + " bytes (byte count " + std::to_string(count) +
                             ") holds fewer than 125 registers");
            else
                say(why, "reply of " + std::to_string(n) + " bytes failed its check" + (serial ? " (CRC)" : ""));
            return false;
        }
        return true;
    };
}

ExchangeOptions deviceBackupOptions(std::shared_ptr<std::string> why)
{
    ExchangeOptions o = ExchangeOptionsFor(ExchangeWindow::DeviceDataBackup);
    o.check = backupReplyCheck(std::move(why));
    o.logReplies = true;
    return o;
}

DeviceBackup::DeviceBackup(LinkTarget target) : target_(std::move(target)) {}

std::string DeviceBackup::requestFor(int block) const
{
    return readRequestFor(target_, backupBlockStart(block), kBackupBlockRegisters);
}

DeviceBackup::Step DeviceBackup::start()
{
    table_ = std::vector<std::uint16_t>(kBackupTableWords);  // zeroed in one go
    blocksDone_ = 0;
    replies_ = 0;
    error_.clear();
    noRequest_ = false;
    try {
        // Running is set once the request exists; if building it throws, the state goes straight
        // to Failed.
        Step s{Step::Send, requestFor(1)};
        state_ = State::Running;
        return s;
    } catch (const std::exception& e) {
        state_ = State::Failed;
        error_ = e.what();
        noRequest_ = true;
        return {Step::Failed, {}};
    }
}

DeviceBackup::Step DeviceBackup::handle(const Action& a)
{
    if (state_ != State::Running) return {};
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        ++replies_;
        return {};
    }
    if (auto* f = std::get_if<act::Failed>(&a)) {
        (void)f;
        state_ = State::Failed;
        error_ = "seven bad replies";
        return {Step::Failed, {}};
    }
    if (std::holds_alternative<act::GaveUp>(a)) {
        state_ = State::GaveUp;
        error_ = "no reply";
        return {Step::GaveUp, {}};
    }
    auto* good = std::get_if<act::GoodReply>(&a);
    // A good reply under another tag must not land in the table.
    if (!good || good->tag != kTagBackupBlock) return {};
    const std::vector<std::uint16_t> words = replyWords(good->reply);
    const int block = blocksDone_ + 1;
    if (words.size() < static_cast<std::size_t>(kBackupBlockRegisters)) {
        // The check lets no such reply through; should one come, nothing is read past its end.
        state_ = State::Failed;
        error_ = "reply with " + std::to_string(words.size()) + " registers";
        return {Step::Failed, {}};
    }
    if (block < kBackupBlocks) {
        // Block 2 fills words 125 to 249, block 485 words 60500 to 60624. Block 486 is counted but
        // its values are not kept.
        const auto at = static_cast<std::size_t>(backupBlockStart(block));
        std::copy_n(words.begin(), kBackupBlockRegisters, table_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Raised only after the reply is accepted, so failedBlock() names the block still owed: two
    // done means block 3, register 250.
    blocksDone_ = block;
    if (block == kBackupBlocks) {
        state_ = State::Complete;
        return {Step::Complete, {}};
    }
    return {Step::Send, requestFor(block + 1)};
}

void DeviceBackup::stop()
{
    // A result already reached stays as it is.
    if (state_ == State::Running) state_ = State::Stopped;
}

std::span<const std::uint16_t> DeviceBackup::registers() const
{
    // Before the first start() the table is empty; the minimum then gives an empty span instead of
    // overrunning it.
    return std::span<const std::uint16_t>(table_).first(std::min<std::size_t>(table_.size(), kBackupRecords));
}

std::string DeviceBackup::error() const
{
    if (error_.empty() || noRequest_) return error_;
    return error_ + " at block " + std::to_string(failedBlock()) + " (register " +
           std::to_string(backupBlockStart(failedBlock())) + ")";
}

}  // namespace bm
