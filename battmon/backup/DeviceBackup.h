#pragma once
// The register backup of one battery group's control unit, without any I/O: 486 reads of 125
// registers from register 0 on, one at a time through the exchange cycle, the values of the first
// 485 kept in a table. It names each request, takes the cycle's actions and says what comes next;
// a driver (DeviceBackupRun, or a test with a fake clock) runs the cycle around it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/ExchangeEngine.h"
#include "protocol/ExchangeOptions.h"
#include "protocol/LinkTarget.h"

namespace bm {

inline constexpr int kBackupBlocks = 486;          // requests of one backup
inline constexpr int kBackupBlockRegisters = 125;  // registers a request asks for
inline constexpr int kBackupTableWords = 61000;
inline constexpr const char* kTagBackupBlock = "DeviceDataBackup";

// The backup's messages.
inline constexpr const char* kBackupDone = "备份完毕";
inline constexpr const char* kBackupFailed = "备份失败";
inline constexpr const char* kResumeDone = "恢复完毕";
inline constexpr const char* kResumeFailed = "恢复失败";
inline constexpr const char* kBackupCrcFailed = "CRC检验失败!";

// A block reply is good when it is whole and carries all 125 registers. Over a serial line the
// CRC before the last two bytes decides; over UDP the reply takes the equipment type's form, as
// in every other window. A reply that passes its CRC but holds fewer registers (an exception
// reply of the device) is a bad reply like any other: asked again, at most seven times in all.
// `why`, when given, is set to the reason of the last bad reply (for developers).
ReplyCheck backupReplyCheck(std::shared_ptr<std::string> why = {});

// The exchange cycle of the backup window, with the check above.
ExchangeOptions deviceBackupOptions(std::shared_ptr<std::string> why = {});

class DeviceBackup {
public:
    enum class State { Idle, Running, Complete, Failed, GaveUp, Stopped };
    struct Step {
        enum Kind { None, Send, Complete, Failed, GaveUp } kind = None;
        std::string request;  // for Send
    };

    explicit DeviceBackup(LinkTarget target);

    // Empties the table and names the request for register 0. A unit or group number no request
    // can carry fails at once (error() says why).
    Step start();
    // Every action of the exchange cycle, in order. A Send step is to be started as a new
    // request with kTagBackupBlock.
    Step handle(const Action& a);
    // The window closed or the user cancelled: nothing more is taken.
    void stop();

    State state() const { return state_; }
    int blocksDone() const { return blocksDone_; }   // good replies so far, 0 .. 486
    int repliesSeen() const { return replies_; }     // every reply, good or bad (the gauge)
    // Registers 0 .. 60499 as read (complete once state() is Complete).
    std::span<const std::uint16_t> registers() const;
    // For developers: why the backup failed, the block and register it stopped at.
    std::string error() const;
    int failedBlock() const { return blocksDone_ + 1; }

private:
    std::string requestFor(int block) const;

    LinkTarget target_;
    std::vector<std::uint16_t> table_;
    State state_ = State::Idle;
    int blocksDone_ = 0;
    int replies_ = 0;
    std::string error_;
    bool noRequest_ = false;  // the first request could not be built
};

// The register the request of block n (from 1) starts at: 0, 125, ..., 60625.
inline constexpr int backupBlockStart(int block) { return (block - 1) * kBackupBlockRegisters; }

}  // namespace bm
