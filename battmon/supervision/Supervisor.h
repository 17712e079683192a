#pragma once
// The supervision loop, once for the main window and for `battctl poll`: it owns the sweep runner,
// the refresh timer, the sweep's tail, the busy flag, the pauses, a desk's passes and the texts
// that refuse a load. Its users only observe it through signals and forward requests.
//
// A sweep's life: a request (start, refresh, the refresh timer) makes the supervisor busy, loads
// the group file and starts the sweep (or refuses with a text). When the sweep ends, a tail
// follows (`tailMs`; a failed sweep is no longer busy during it), and the refresh timer runs
// from the tail's end. A counted run (`sweeps`) ends after that many sweeps instead.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "supervision/StationList.h"
#include "supervision/SweepRunner.h"

namespace bm {

class DeskFeed;

// Why a load starts no sweep.
enum class Refusal {
    NoGroupFile,        // "蓄电池组文件不存在,请先设置参数!"
    NoGroups,           // "请先设置参数!"
    NoGroupOfStations,  // a station list that takes none of the group file's groups
};

class Supervisor : public QObject {
    Q_OBJECT
public:
    struct Options {
        int refreshMs = 30000;  // from a sweep's tail to the next sweep
        int tailMs = 500;       // after a sweep ends; 0: none, the refresh timer starts at once
        int deskPassMs = 1000;  // a desk's sweep this long after states changed
        int sweeps = 0;         // a counted run ends after this many sweeps; 0: never
    };

    // Holds supervision off the link for as long as it lives (see pause()).
    class Pause {
    public:
        Pause() = default;
        Pause(Pause&& other) noexcept;
        Pause& operator=(Pause&& other) noexcept;
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
        ~Pause() { release(); }

        void release();
        bool held() const { return id_ != 0; }
        // The reason told while this is the newest pause.
        void setWhy(const std::string& why);

    private:
        friend class Supervisor;
        Pause(Supervisor* s, std::uint64_t id) : supervisor_(s), id_(id) {}
        QPointer<Supervisor> supervisor_;
        std::uint64_t id_ = 0;
    };

    // `runner` null: a runner over the program's own link.
    explicit Supervisor(std::unique_ptr<SweepRunner> runner = {}, QObject* parent = nullptr);
    Supervisor(std::unique_ptr<SweepRunner> runner, Options options, QObject* parent = nullptr);
    ~Supervisor() override;

    SweepRunner& runner() { return *runner_; }
    const SweepRunner& runner() const { return *runner_; }

    // Sweeps only the groups of these stations (from the next load on); a load that keeps none of
    // the file's groups is refused with Refusal::NoGroupOfStations.
    void setStations(StationList stations);

    // Desk mode: sweeps take the states `feed` holds (not owned) and never touch a link; one
    // follows shortly after states change, the first once the retained states are in. A desk
    // never pauses. Call before start().
    void useDesk(DeskFeed* feed);
    DeskFeed* deskFeed() const { return desk_; }
    bool desk() const { return desk_ != nullptr; }

    // The first load and sweep.
    void start();
    // The refresh button and the refresh timer: a new load and sweep; while paused, it runs when
    // the pause ends.
    void refresh();
    // A desk's sweep on the states held now (nothing before the first load, while busy or before
    // the retained states are in).
    void deskPass();

    // From a request until its sweep ends (a failed one) or its tail ends, is cut short by a
    // pause, is refused, or waits for the desk's states.
    bool busy() const { return busy_; }

    // Someone who talks to the stations only between sweeps and gives way to them (the log
    // collection): before a sweep of the refresh timer or a refresh it is asked to keep off the
    // links and calls `ready` once it has, at once or later from the event loop; the sweep starts
    // then. A pause that begins meanwhile takes the sweep over (it runs when the pause ends).
    using SweepGate = std::function<void(std::function<void()> ready)>;
    void setSweepGate(SweepGate gate) { gate_ = std::move(gate); }
    // Between sweeps with the links free: loaded with groups, not busy, not paused, no window
    // talking to a station, not a desk.
    bool betweenSweeps() const;
    // Stops the refresh timer (not a desk's) and the sweep's conversation and closes the link.
    void releaseLink();
    // Between sweeps: lets go of the links and endpoints for another program that binds the
    // stations' port (unittool); the next sweep takes them again, and what talks between sweeps
    // (linksReleased) keeps off them until then.
    void makeWayForAnotherProgram();

    // Supervision keeps off the link while any pause lives: the first cuts a sweep under way short
    // (a whole sweep follows the pause); when the last ends, supervision resumes from the event
    // loop, so a pause ended and followed at once by the next resumes nothing. A sweep asked for or
    // come due meanwhile runs when it resumes.
    [[nodiscard]] Pause pause(const std::string& why);
    bool paused() const { return paused_; }
    // Pauses while a window talks to a station (StationTalk), for the window's conversation: only
    // the links the windows talk over when the sweep is parallel (status panel 3 then says
    // "部分监控已暂停: " and why), else all of supervision.
    void followStationTalk();

    static QString refusalText(Refusal r, const std::optional<StationList>& stations = std::nullopt);

signals:
    void busyChanged(bool busy);
    // Whether a refresh is worth offering: not from a request until its sweep's tail ends, it is
    // cut short or it waits for the desk (the first start and a refusal leave it as it was).
    void refreshOffered(bool on);
    // A load begins (the lists of the last sweep are void) and has ended; `sweepable`: it is not
    // refused.
    void loadStarted();
    void loaded(bool sweepable);
    void refused(Refusal why, const QString& text);
    void sweepStarted();
    void entryCollected(int index);
    void sweepEnded(bool success, int unlinkedCount);
    // A pause stopped the sweep where it was; `unlinkedCount` counts the groups not linked now.
    void sweepCut(int unlinkedCount);
    // Paused, or the newest pause's reason changed.
    void pausedFor(const QString& why);
    void resumed();
    // A window began or ended talking to a station (StationTalk), whatever the sweep did about it.
    void stationTalksChanged();
    // makeWayForAnotherProgram: whoever talks between sweeps lets go of its links until the next
    // sweep has ended.
    void linksReleased();
    // The sweep's link status; held back while paused, told again when it resumes.
    void linkStatus(const QString& text);
    // A counted run has made its sweeps.
    void finished();

private:
    void setBusy(bool on);
    void loadAndStart();
    std::optional<Refusal> refusal() const;
    void onSweepEnded(bool success, int unlinkedCount);
    void endTail();
    void pausesChanged();
    void beginPause();
    void endPause();
    void releasePause(std::uint64_t id);
    void setPauseWhy(std::uint64_t id, const std::string& why);
    void followTalks();
    void gateOpened(std::uint64_t turn);

    std::unique_ptr<SweepRunner> runner_;
    Options options_;
    QTimer* refresh_;
    QTimer* tail_;
    QTimer* deskPass_;
    bool busy_ = false;
    int sweepsDone_ = 0;
    std::optional<StationList> stations_;
    DeskFeed* desk_ = nullptr;
    bool deskLoaded_ = false;  // the first load is done: state changes may start sweeps

    std::vector<std::pair<std::uint64_t, std::string>> pauses_;  // oldest first
    std::uint64_t nextPause_ = 1;
    bool paused_ = false;
    bool resumeQueued_ = false;
    bool sweepDue_ = false;      // a sweep was cut short, asked for or came due while paused
    qint64 refreshLeftMs_ = -1;  // the refresh timer's time left when the pause began; -1: idle
    QElapsedTimer pausedSince_;
    QString linkStatus_;
    QString linkPauseNote_;  // while windows hold links of a parallel sweep
    bool followingTalk_ = false;
    Pause talk_;
    SweepGate gate_;
    bool gateWaiting_ = false;
    std::uint64_t gateTurn_ = 0;  // a ready of a wait that was called off does nothing
};

}  // namespace bm
