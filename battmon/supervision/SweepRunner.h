#pragma once
// Runs the alarm sweep on the Qt event loop for the main window and for headless polling: loads
// the group and title files, carries out the sweep's link actions through a LinkDriver (as the
// windows' exchange driver does), routes its changes to the journal and the alarm queues, and
// reports the sweep's events as signals.
#include <QObject>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/DeviceLink.h"
#include "protocol/LinkDriver.h"
#include "supervision/AlarmSweep.h"
#include "supervision/AlarmTextSink.h"

namespace bm {

namespace journal {
class JournalWriter;
}

class SweepRunner : public QObject {
    Q_OBJECT
public:
    using LinkFactory = std::function<std::unique_ptr<DeviceLink>()>;
    // `link` null: the program's own links over QUdpSocket and QSerialPort, one per lane. A link
    // given is the only one: the sweep stays sequential on it.
    explicit SweepRunner(std::unique_ptr<DeviceLink> link = {}, QObject* parent = nullptr);
    // A link from `makeLink` for every lane.
    explicit SweepRunner(LinkFactory makeLink, QObject* parent = nullptr);
    ~SweepRunner() override;

    // The load: the group file of the program root ("Data/BatteryGroupFileData.dat") and the
    // title. A damaged group file reads as far as its whole records go.
    void load();
    bool groupFileFound() const { return groupFileFound_; }
    int stationCount() const { return stationCount_; }
    const std::string& title() const { return title_; }
    const std::vector<TGroupEntry>& entries() const { return sweep_.entries(); }

    // Journals every alarm and link change into `file` (History.db of the program root) before
    // its texts are queued, with the raised bits beside it (RaisedBitsFile) for the next start;
    // call before the first Load. Without it texts are queued at once.
    void enableJournal(const std::filesystem::path& file);
    // Where alarm texts go (QueueAlarmText unless told); call before EnableJournal.
    void setTextSink(AlarmTextSink sink);
    journal::JournalWriter* journal() { return journal_.get(); }

    // Desk mode: a sweep takes the states the broker holds (`lookup`) instead of asking the
    // stations; it ends inside StartSweep and never opens the link.
    void usePublished(PublishedLookup lookup);
    bool desk() const { return static_cast<bool>(published_); }
    // Sweeps only the groups of stations that `keep` takes (TS_ID); from the next Load on.
    void setStationFilter(std::function<bool(int tsId)> keep) { keepStation_ = std::move(keep); }
    // Groups of the group file before the filter, at the last Load.
    int fileGroupCount() const { return fileGroupCount_; }

    // Every link target at once (the default, [Sweep] parallel of "battmon.ini", read at each
    // load) or one group after the other; forceSequential() keeps the sequential sweep whatever
    // the file says (battctl poll --sequential).
    void forceSequential() { forcedSequential_ = true; parallel_ = false; }
    bool parallel() const { return parallel_; }

    // Starts a sweep over the loaded entries (at least one).
    void startSweep();
    // Stops the send timer when no sweep can start (nothing loaded).
    void stop();
    // Stops the conversations and closes the serial ports and the UDP endpoints.
    void releaseLink();
    // Keeps the sweep off these links (linkKeyOf) until told otherwise; parallel sweeps only.
    void pauseLinks(const std::vector<std::string>& keys);
    // Between sweeps: lets go of the serial ports the sweep keeps open (see AlarmSweep).
    void closeIdleSerialPorts();
    bool running() const { return sweep_.running(); }

    const AlarmSweep& sweep() const { return sweep_; }
    DeviceLink& link(int lane = 0) { return *lanes_.at(static_cast<std::size_t>(lane)).link; }

signals:
    void linkStatus(const QString& text);
    void alarmQueued(const QString& text);
    // The same alarm change with its entry and bit (emitted right after alarmQueued).
    void alarmChanged(int index, int bit, bool raised, const QString& text);
    // An entry's turn in the sweep ended: it answered (Linked) or was given up.
    void groupChecked(int index);
    void entryCollected(int index);
    void sweepEnded(bool success, int unlinkedCount);
    // Why a group was given up (also written to the global log).
    void groupProblem(const QString& text);

private:
    struct LaneIo {
        std::unique_ptr<DeviceLink> link;
        std::unique_ptr<LinkDriver> driver;
    };

    void init();
    bool settingsSayParallel() const;
    Millis now() const { return lanes_.front().driver->now(); }
    // A link and a driver for every lane the sweep has.
    void addLanes();
    void apply(const SweepOutput& out);
    void route(const SweepChange& change);
    std::optional<std::uint16_t> lastRaised(int tsId, int groupId);

    AlarmSweep sweep_;
    LinkFactory makeLink_;
    bool singleLink_ = false;
    std::vector<LaneIo> lanes_;
    bool groupFileFound_ = false;
    int stationCount_ = 0;
    std::string title_;
    PublishedLookup published_;
    std::function<bool(int)> keepStation_;
    int fileGroupCount_ = 0;
    bool forcedSequential_ = false;
    bool parallel_ = false;
    AlarmTextSink textSink_ = &queueAlarmText;
    std::unique_ptr<journal::JournalWriter> journal_;
    std::filesystem::path journalFile_;
    // The journal's raised bits, read once per load when a group new to the list needs them.
    std::optional<std::map<std::pair<int, int>, std::uint16_t>> raisedCache_;
};

}  // namespace bm
