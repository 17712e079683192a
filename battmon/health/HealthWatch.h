#pragma once
// The health alarms while a program supervises (battmon, battctl poll): the analysis
// (HealthSource) runs on a thread of its own at the start, after each collection that kept new
// readings (collected(), fed from collect::Collector::collected), and at the latest every hour
// (HealthSchedule); its judgement goes to the journal writer's store worker (settleHealth: the
// rows, then the texts due, claimed and queued through the writer's text queue, so a text goes
// out only once its row is kept), and each change is told by changed() once its row is written
// (a poller publishes it). Health.ini is read at every run: changed thresholds start the analysis
// over, `notify` counts from that run on.
//
// A group the analysis could not read, or a group file that cannot be read, leaves its alarms as
// they are; the failure is said in the global log when it begins and when it is over.
//
// The journal writer must outlive the watch. Destroying the watch waits for a run under way (the
// first run over a big History.db takes seconds).
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "health/HealthAlerts.h"
#include "health/HealthSchedule.h"
#include "store/HistoryKind.h"

namespace bm::journal {
class JournalWriter;
}
namespace bm::store {
class StoreWorker;
}

namespace bm::health {

class HealthWatch : public QObject {
    Q_OBJECT
public:
    using Groups = std::function<std::vector<HealthGroupInfo>()>;
    struct Options {
        std::filesystem::path settingsFile;  // empty: Health.ini of the program root
        // The groups judged, asked on the analysis thread; unset: every group of the group file.
        // Throws as the group file's reads do.
        Groups groups;
        std::chrono::milliseconds every = HealthSchedule::kEvery;
    };

    // Reads the records of the journal writer's file.
    explicit HealthWatch(journal::JournalWriter& journal, QObject* parent = nullptr);
    HealthWatch(journal::JournalWriter& journal, Options options, QObject* parent = nullptr);
    ~HealthWatch() override;

    // The schedule's monotonic clock (a QElapsedTimer's by default), and the time of the rows and
    // the day of the texts (the clock by default).
    std::function<std::chrono::milliseconds()> clock;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // The first run now, then as the schedule says.
    void start();
    // A collection ended having kept `kept` new records of `kind`.
    void collected(bm::store::HistoryKind kind, qint64 kept);

    bool running() const { return schedule_.running(); }
    // Runs ended since the start (their rows written, their texts queued, or why not said).
    int runs() const { return runs_; }

signals:
    // A cell's state changed: its row is in the journal.
    void changed(const bm::health::HealthChange& change);

private:
    struct Analysis;

    void kick();
    void runNow();
    void analysed(std::shared_ptr<const HealthJudgement> judgement, std::string error, bool notify);
    void settled(const std::vector<journal::JournalRow>& rows, const HealthJudgement& judgement);
    void finishRun();
    void noteOutcome(const std::string& error);

    journal::JournalWriter& journal_;
    Options options_;
    HealthSchedule schedule_;
    QElapsedTimer elapsed_;
    QTimer timer_;
    bool started_ = false;
    int runs_ = 0;
    bool failing_ = false;
    std::vector<std::string> problemsSaid_;
    std::shared_ptr<Analysis> analysis_;            // touched only on the analysis thread
    std::unique_ptr<store::StoreWorker> analyser_;  // that thread; last, so it ends first
};

}  // namespace bm::health
