#pragma once
// Drives an AlarmSweep with a fake clock against simulated groups: answers the link actions,
// replies to every request from the group it is addressed to (or stays silent), records the
// sends, the sweep's changes and events and the messages with their times, and puts the texts of
// the changes into the queues as the runner does without a journal.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "supervision/AlarmSweep.h"
#include "supervision/AlarmTextSink.h"
#include "support/ReplyFrames.h"

namespace bmtest {

struct SimGroup {
    std::uint16_t alarmWord = 0;
    std::vector<std::uint16_t> collect{0x180C, 0x0F0A, 0x2D07, 0, 0, 0};
    bool silent = false;
    bool badCrc = false;
};

struct Timed {
    long atMs;
    std::string text;
};

bm::TBatGroupRecord Group(int tsId, const std::string& tsName, int groupId, const std::string& groupName,
                          int type = 0, const std::string& addr = "127.0.0.2", int unit = 1);

class SweepHarness {
public:
    SweepHarness();

    bm::AlarmSweep sweep;
    bm::Millis now{0};
    // Keyed by "<TS_Addr>/<slave>", slave = unit * 16 + group.
    std::map<std::string, SimGroup> sims;
    std::vector<Timed> sent;      // request texts
    std::vector<int> sentLanes;   // the lane of each
    std::vector<int> closedLanes; // a CloseLink for this lane
    std::vector<Timed> events;    // describe(event)
    std::vector<std::string> changes;  // describe(change)
    bm::AlarmTextSink textSink = &bm::queueAlarmText;
    std::vector<Timed> messages;  // "caption|text"
    int replyDelayMs = 20;
    // Links (TS_Addr) that cannot be opened: a missing serial adapter, a port held elsewhere.
    std::map<std::string, std::string> unopenable;  // TS_Addr -> the link's error text
    int opens = 0;

    SimGroup& sim(const bm::TBatGroupRecord& g);
    void load(const std::vector<bm::TBatGroupRecord>& groups, const bm::RaisedLookup& lastRaised = {});
    void start();
    // Runs until the sweep has ended or stopped (or limitMs of fake time passed).
    void runSweep(long limitMs = 600000);
    void apply(const bm::SweepOutput& out);

    std::vector<std::string> alarmsSince(std::size_t firstEvent) const;
    std::vector<std::string> statuses() const;
    bool finished() const { return finished_; }

private:
    void deliverDue();
    struct Pending {
        long atMs;
        int lane;
        bm::LinkTarget from;
        bm::Bytes bytes;
    };
    std::deque<Pending> replies_;
    bool finished_ = false;
};

}  // namespace bmtest
