/*
 * Keeps the registers of one battery group in step with simulated time. Reads and writes first
 * pass through advanceTo, which finishes tests that are due, grows the logs and then refreshes
 * test progress, measurements, alarm word and collect times. float_ stays as the reference from
 * which bank_, the state measured now, is rebuilt. The two tests run independently, each with its
 * own state and start time.
 */
#include "SimGroup.h"

#include <algorithm>
#include <cmath>

#include "CapLog.h"
#include "RingLogs.h"

namespace bsim {

namespace {

GroupConfig resolved(GroupConfig cfg)
{
    resolveSizes(cfg);
    return cfg;
}

// Counted back from the last weekly test, so that the resistance records at start show whole weeks
// of drift whatever the weekday of the start.
ClockSeconds rstDriftStart(const GroupConfig& cfg, ClockSeconds clockStart)
{
    // With the default of 6 weeks the drift begins 42 days before that test; llround lets a
    // fraction of a week end on a whole second.
    return lastWeeklyRstTest(clockStart) - static_cast<ClockSeconds>(std::llround(cfg.rstDriftWeeks * 7 * kDay));
}

}  // namespace

// Members are initialised in the order the class declares them: profile_ and float_ need the
// resolved cfg_, and bank_ copies float_. Keep that order when moving fields.
SimGroup::SimGroup(const GroupConfig& cfg, ClockSeconds clockStart, bool growLogs)
    : cfg_(resolved(cfg)), profile_(*bm::profileOf(cfg_.type)), clockStart_(clockStart),
      float_(makeBank(cfg_, rstDriftStart(cfg_, clockStart))), bank_(float_), grow_(growLogs)
{
    logs_ = fillLogs(mem_, LogContext{cfg_, profile_, float_, clockStart_});
    // The newest resistance record tells when resistances were last measured.
    const LogSeries& rst = seriesOf(logs_, LogKind::Rst);
    // If the log kept no record, the start itself counts as the time of measurement.
    rstTime_ = rst.kept ? rst.newest : clockStart_;
    bank_.measureRst(rstTime_);
    writeMeasurements(mem_, profile_, cfg_.type, bank_);
    mem_.set(profile_.AlarmStateAddr, alarmWordAt(0));
    writeCollectTimes(0);
}

void SimGroup::measuredRstAt(ClockSeconds t)
{
    if (t == rstTime_) return;
    rstTime_ = t;
    // Without drifting cells only the time is noted and the measurement registers stay as they
    // are.
    if (float_.rstDrift.empty()) return;
    bank_.measureRst(rstTime_);
    writeMeasurements(mem_, profile_, cfg_.type, bank_);
}

std::uint16_t SimGroup::alarmWordAt(std::int64_t simMs) const
{
    if (cfg_.alarm.empty()) return derivedAlarmWord(bank_);
    // The last step in list order that has been reached wins, so the steps must be sorted by time.
    // With steps at 1000 and 5000 ms, 500 gives 0 and 3000 gives the word of the first step.
    std::uint16_t word = 0;
    for (const AlarmStep& s : cfg_.alarm)
        if (s.atMs <= simMs) word = s.word;
    return word;
}

void SimGroup::writeCollectTimes(std::int64_t simMs)
{
    const ClockSeconds t = clockAt(simMs);
    // Rounds down to the full minute. Adding kMinute keeps the remainder from being negative: 125
    // s becomes 120, and -5 s becomes -60.
    const auto voltage = stampWords(t - ((t % kMinute) + kMinute) % kMinute);  // measured once a minute
    const auto resistance = stampWords(rstTime_);
    mem_.put(profile_.CollectTimeAddr, voltage);
    // Type 10 keeps its resistance time in a block of its own; the others behind the voltage time.
    if (cfg_.type == 10) mem_.put(profile_.RstTimeAddr, resistance);
    else mem_.put(profile_.CollectTimeAddr + 3, resistance);
}

void SimGroup::appendEvent(std::int64_t simMs, int code, bool ended, bool important)
{
    const auto r = EventRecord(clockAt(simMs), code, ended, important);
    ringAppend(mem_, profile_.EventLog, r);
}

void SimGroup::growTo(std::int64_t simMs)
{
    if (!grow_) return;
    growLogs(mem_, LogContext{cfg_, profile_, float_, clockStart_}, logs_, clockAt(simMs));
    // A test started by the PC moves rstTime_ but not logs_, so the newest scheduled record can be
    // older; max keeps the time from going back.
    measuredRstAt(std::max(rstTime_, seriesOf(logs_, LogKind::Rst).newest));
}

void SimGroup::advanceTo(std::int64_t simMs)
{
    if (simMs < nowMs_) simMs = nowMs_;
    nowMs_ = simMs;

    // A test that ended meanwhile adds its records after those the unit wrote before its end.
    const std::int64_t rstEndMs = rstTest_ == Test::Running ? rstStartMs_ + kRstPrepareMs + kRstCycles * kRstCycleMs : -1;
    // Widening prepareS first makes the whole sum 64-bit. The default 5 s and 120 s put the end
    // 125000 ms after the start.
    const std::int64_t capEndMs = capTest_ == Test::Running
                                      ? capStartMs_ + (static_cast<std::int64_t>(cfg_.capTest.prepareS) + cfg_.capTest.runS) * 1000
                                      : -1;
    const auto finishRst = [&] {
        if (rstEndMs < 0 || rstEndMs > simMs) return;
        growTo(rstEndMs);
        finishResistanceTest(rstEndMs);
    };
    const auto finishCap = [&] {
        if (capEndMs < 0 || capEndMs > simMs) return;
        growTo(capEndMs);
        finishCapacityTest(capEndMs, cfg_.capTest.endState);
    };
    // The test that ended first is finished first, which keeps the log records in time order when
    // one call passes both ends. An end of -1 stands for a test that is not running, and its
    // lambda returns at once.
    if (rstEndMs <= capEndMs) {
        finishRst();
        finishCap();
    } else {
        finishCap();
        finishRst();
    }
    growTo(simMs);

    if (rstTest_ == Test::Running) {
        const std::int64_t elapsed = simMs - rstStartMs_;
        // Cycle 0 is the preparation: 2999 ms gives 0, 3000 gives 1 and 4500 gives 2, stored as
        // 0x0200. It cannot pass 15, because a test that reaches 18000 ms was finished above.
        const int cycle = elapsed < kRstPrepareMs ? 0 : static_cast<int>((elapsed - kRstPrepareMs) / kRstCycleMs) + 1;
        mem_.set(profile_.TestCmdReg, static_cast<std::uint16_t>(cycle << 8));
    }

    if (capTest_ == Test::Running) {
        const std::int64_t prepareMs = static_cast<std::int64_t>(cfg_.capTest.prepareS) * 1000;
        const std::int64_t runMs = static_cast<std::int64_t>(cfg_.capTest.runS) * 1000;
        const std::int64_t elapsed = simMs - capStartMs_;
        if (elapsed >= prepareMs) {
            const std::int64_t ran = elapsed - prepareMs;
            // After 30 s of a 120 s run this is 250. runMs cannot be 0 here: a test without run
            // time ends as soon as its preparation does and is no longer Running.
            const long perMille = static_cast<long>(ran * 1000 / runMs);
            const std::size_t weak = float_.lowestCell();
            for (std::size_t i = 0; i < bank_.cellMv.size(); ++i) bank_.cellMv[i] = dischargeCellMv(float_, i, weak, perMille);
            bank_.chargeCurrent = -float_.capacityAh;
            writeMeasurements(mem_, profile_, cfg_.type, bank_);
            writeCapState(kCapRunning, static_cast<int>(ran / 1000));  // a second counts as a minute
        } else {
            writeCapState(kCapPreparing, 0);
        }
    }

    // During a capacity test bank_ holds the discharge voltages, which liveValues would overwrite
    // at the next minute.
    if (capTest_ != Test::Running) liveValues(simMs);
    // Comes after the updates of bank_, since a derived alarm word is computed from it.
    mem_.set(profile_.AlarmStateAddr, alarmWordAt(simMs));
    writeCollectTimes(simMs);
}

void SimGroup::liveValues(std::int64_t simMs)
{
    const ClockSeconds now = clockAt(simMs);
    // Counts minute boundaries of the clock, not full minutes since the start: a start at 12:00:50
    // reaches minute 1 ten seconds later.
    const std::int64_t minute = now / kMinute - clockStart_ / kMinute;
    if (minute != liveMinute_) {
        liveMinute_ = minute;
        bank_ = liveBank(float_, cfg_, minute);
        // The rebuilt bank has to be set to the last resistance measurement again, or drifting
        // cells would not match rstTime_.
        bank_.measureRst(rstTime_);
        writeMeasurements(mem_, profile_, cfg_.type, bank_);
    }
}

// Rewrites the block of 20 words, with zeros wherever no value is set. For 300 Ah and 60 minutes,
// word 18 becomes 300, which is 30.0 Ah.
void SimGroup::writeCapState(std::uint8_t state, int minutes)
{
    std::vector<std::uint16_t> block(20, 0);
    block[0] = static_cast<std::uint16_t>(state << 8);
    // Capacity taken out so far, in 0.1 AH, at a discharge of 0.1 C.
    block[18] = static_cast<std::uint16_t>(float_.capacityAh * minutes / 60);
    block[19] = static_cast<std::uint16_t>(minutes);
    // The resistance-test word shares this block; keep it.
    for (long i = 0; i < 20; ++i) {
        const long addr = profile_.CapStateAddr + i;
        if (addr == profile_.TestCmdReg) continue;
        mem_.set(addr, block[static_cast<std::size_t>(i)]);
    }
}

void SimGroup::startResistanceTest(std::int64_t simMs)
{
    // A repeated start command neither restarts the running test nor logs a second event.
    if (rstTest_ == Test::Running) return;
    rstTest_ = Test::Running;
    rstStartMs_ = simMs;
    mem_.set(profile_.TestCmdReg, 0);
    appendEvent(simMs, kEventResistanceTest, false, true);
}

void SimGroup::cancelResistanceTest(std::int64_t simMs)
{
    if (rstTest_ != Test::Running) return;
    rstTest_ = Test::Idle;
    mem_.set(profile_.TestCmdReg, 0);
    appendEvent(simMs, kEventResistanceTestCancelled, false, false);
}

void SimGroup::finishResistanceTest(std::int64_t endMs)
{
    rstTest_ = Test::Over;
    mem_.set(profile_.TestCmdReg, kRstEndedWord);
    // Sets rstTime_ before the records below are built, as they carry that time.
    measuredRstAt(clockAt(endMs));
    const LogContext ctx{cfg_, profile_, float_, rstTime_};
    ringAppend(mem_, profile_.RstLog, resistanceRecord(ctx, rstTime_, 0));
    if (profile_.InterLog.HeadAddr >= 0 && profile_.InterLog.Capacity > 0 && !float_.tiebars.empty())
        ringAppend(mem_, profile_.InterLog, tiebarRecord(ctx, rstTime_));
    appendEvent(endMs, kEventResistanceTest, true, false);
}

void SimGroup::startCapacityTest(std::int64_t simMs)
{
    if (capTest_ == Test::Running) return;
    capTest_ = Test::Running;
    capStartMs_ = simMs;
    writeCapState(kCapPreparing, 0);
    appendEvent(simMs, kEventDischarge, false, true);
}

void SimGroup::cancelCapacityTest(std::int64_t simMs)
{
    if (capTest_ != Test::Running) return;
    // A cancelled discharge ends the same way as a complete one and so still leaves a record if at
    // least one simulated second of it ran.
    finishCapacityTest(simMs, kCapCancelled);
}

void SimGroup::finishCapacityTest(std::int64_t endMs, std::uint8_t state)
{
    const std::int64_t prepareMs = static_cast<std::int64_t>(cfg_.capTest.prepareS) * 1000;
    // Each simulated second after the preparation counts as a minute: a cancel 65 s after the
    // start, with 5 s of preparation, gives 60. A cancel during the preparation gives 0, and no
    // record is written.
    const int minutes = static_cast<int>(std::max<std::int64_t>(0, endMs - capStartMs_ - prepareMs) / 1000);
    capTest_ = Test::Over;
    // Drops the discharge voltages. liveMinute_ may still be the minute from before the test; the
    // liveValues call in advanceTo then brings the bank up to date.
    bank_ = liveBank(float_, cfg_, liveMinute_);
    bank_.measureRst(rstTime_);
    writeMeasurements(mem_, profile_, cfg_.type, bank_);
    writeCapState(state, minutes);
    if (minutes > 0) {
        // The record covers the compressed discharge as the minutes it stands for, ending now.
        const ClockSeconds end = clockAt(endMs);
        const LogContext ctx{cfg_, profile_, float_, end};
        // One sample per five minutes plus two, up to what the log can hold: 120 minutes ask for
        // 26.
        const int samples = std::min(profile_.CapLog.SampleCapacity, minutes / 5 + 2);
        appendCapRecord(mem_, ctx, makeDischarge(ctx, end - static_cast<ClockSeconds>(minutes) * kMinute, minutes, samples));
    }
    appendEvent(endMs, kEventDischarge, true, true);
}

std::vector<std::uint16_t> SimGroup::read(std::uint16_t addr, std::uint16_t count, std::int64_t simMs)
{
    advanceTo(simMs);
    return mem_.read(addr, count);
}

void SimGroup::write(std::uint16_t addr, std::uint16_t value, std::int64_t simMs)
{
    // Finishes a test whose time is up before the command is looked at, so that a new start is not
    // ignored as a repeat.
    advanceTo(simMs);
    const bool command = value == kCommandValue;
    if (addr == profile_.TestCmdReg) {
        // Other values written to a test register are dropped, not stored.
        if (command) startResistanceTest(simMs);
    } else if (addr == profile_.TestCancelReg) {
        if (command) cancelResistanceTest(simMs);
    } else if (addr == profile_.CapCmdReg) {
        if (command) startCapacityTest(simMs);
    } else if (addr == profile_.CapCancelReg) {
        if (command) cancelCapacityTest(simMs);
    } else {
        mem_.set(addr, value);
    }
    // Refreshes the alarm word and collect times again, so a plain write to one of those registers
    // does not last.
    advanceTo(simMs);
}

}  // namespace bsim
