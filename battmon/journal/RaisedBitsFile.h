#pragma once
// The alarm bits whose texts went out last, per group, in a small file beside the journal
// ("History.db.raised"). The journal's own state tells the same, but a journal that cannot be
// read or written (read-only, damaged, a full disk) would have every restart take each raised
// alarm as new and send its text again. The file is replaced whole (a temporary file renamed
// over it), never left half-written, and read without following a symbolic link.
//
//   battmon raised alarm bits 1
//   <TS_ID> <BatGroupID> <bits>      one line per group, decimal
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/AlarmJournal.h"

namespace bm::journal {

std::filesystem::path raisedBitsFileOf(const std::filesystem::path& journalFile);

// None when there is no such file; a failure when it cannot be read or is not such a file.
StoreResult<std::optional<RaisedBits>> readRaisedBitsFile(const std::filesystem::path& file);
StoreStatus writeRaisedBitsFile(const std::filesystem::path& file, const RaisedBits& bits);
// Puts `ours` over what the file holds, keeping the groups of other programs sharing it (pollers
// of other stations), under a lock on its folder that each of them takes for the same; returns
// the file as written. A file that cannot be read is written anew.
StoreResult<RaisedBits> mergeIntoRaisedBitsFile(const std::filesystem::path& file, const RaisedBits& ours);

// What a restart takes as the raised bits: the file's for the groups it names, the journal's for
// the others; `problems` says (for the global log) what could not be read and what that costs.
struct LastRaised {
    RaisedBits bits;
    std::vector<std::string> problems;
};
LastRaised readLastRaised(const std::filesystem::path& journalFile, std::chrono::milliseconds busyTimeout);

}  // namespace bm::journal
