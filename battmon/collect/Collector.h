#pragma once
// Collects the device logs between sweeps, by itself: after each sweep it asks the groups that
// answered for what their logs gained since the last collection (CollectPlan, CollectRun), one
// collection at a time per link (one at all while the sweep is sequential), over links of its
// own. A sweep comes first: when one is due the collections stop at their next record boundary
// and go on after it, and the sweep waits for that at most `graceMs` (a request still unanswered
// then is dropped and asked again later). A window that talks to a station stops them at once,
// like supervision. A desk collects nothing.
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "collect/CollectPlan.h"
#include "collect/CollectStore.h"
#include "protocol/DeviceLink.h"

namespace bm {
class Supervisor;
}

namespace bm::collect {

class Collector : public QObject {
    Q_OBJECT
public:
    using LinkFactory = std::function<std::unique_ptr<DeviceLink>()>;
    struct Options {
        std::filesystem::path historyFile;  // its status rows at the start; empty: History.db of the program root
        std::filesystem::path settingsFile; // empty: Collect.ini of the program root
        LinkFactory makeLink;               // unset: the program's own links
        int graceMs = 1000;                 // how long a due sweep waits for a request under way
    };

    // The supervisor and the store (History.db's: the records, the status rows, the alarms) must
    // outlive the collector.
    Collector(Supervisor& supervisor, CollectStore& store, QObject* parent = nullptr);
    Collector(Supervisor& supervisor, CollectStore& store, Options options, QObject* parent = nullptr);
    ~Collector() override;

    // The time the schedule and the status table go by; the clock by default.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // Reads the settings and the last attempts of the status table, and from then on collects
    // between sweeps. Problems of the settings and of History.db go to the global log.
    void start();
    // Stops every collection now (nothing of a run not ended is kept) and closes its links.
    void stop();

    const CollectPlan& plan() const { return plan_; }
    // Collections under way (held ones included).
    int running() const;

signals:
    // A collection ended; `ok`: its records are kept, `kept` of them new.
    void collected(int tsId, int groupId, bm::store::HistoryKind kind, bool ok, qint64 kept);

private:
    struct Job;

    void readSettings();
    void refreshGroups();
    void kick();
    void startJob(const CollectJob& what);
    void jobEnded(Job* job, bool ok);
    void reap();
    void yieldFor(std::function<void()> ready);
    void checkYield();
    void abandonAll();
    void armDue();
    std::set<std::string> busyLinks() const;

    Supervisor& supervisor_;
    Options options_;
    CollectPlan plan_;
    std::vector<std::string> problemsSaid_;
    CollectStore& store_;
    bool started_ = false;
    bool yielding_ = false;  // from a sweep's request until the supervisor is between sweeps again
    std::function<void()> ready_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<Job>> ended_;  // destroyed from the event loop, not inside their own signals
    QTimer due_;
    QTimer grace_;
};

}  // namespace bm::collect
