/*
 * Drives the periodic health analysis as a chain of steps over three threads. kick() asks the
 * schedule and either starts runNow() or arms the timer; runNow() judges on the analysis thread,
 * analysed() passes the judgement to the journal's worker, and settled() logs and announces the
 * changes. Each step returns to this object's thread by a queued call, so the schedule, the
 * counters and the failure flag are touched on that thread alone. Either way a run ends in
 * finishRun(), which kicks again.
 */
#include "health/HealthWatch.h"

#include <algorithm>
#include <exception>

#include "health/HealthSource.h"
#include "journal/JournalWriter.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"
#include "registry/RecordStore.h"
#include "store/HealthTextMarks.h"
#include "store/StoreWorker.h"

namespace bm::health {

// The analysis kept from run to run, so that a run reads only what the collections added.
struct HealthWatch::Analysis {
    // Null until the first run makes it.
    std::unique_ptr<HealthSource> source;
    HealthSettings settings;
};

HealthWatch::HealthWatch(journal::JournalWriter& journal, QObject* parent) : HealthWatch(journal, Options{}, parent) {}

// schedule_ reads the member options_, not the parameter already moved from; that works because
// options_ is declared before it.
HealthWatch::HealthWatch(journal::JournalWriter& journal, Options options, QObject* parent)
    : QObject(parent), journal_(journal), options_(std::move(options)), schedule_(options_.every),
      analysis_(std::make_shared<Analysis>()), analyser_(std::make_unique<store::StoreWorker>("HealthWatch"))
{
    elapsed_.start();
    clock = [this] { return std::chrono::milliseconds(elapsed_.elapsed()); };
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &HealthWatch::kick);
}

HealthWatch::~HealthWatch()
{
    // What they still hand back to this watch is dropped with it.
    analyser_.reset();
    // Jobs posted there capture this watch, and the worker belongs to the journal, so it is
    // flushed before the members go.
    journal_.worker().flush();
}

void HealthWatch::start()
{
    started_ = true;
    kick();
}

void HealthWatch::collected(store::HistoryKind kind, qint64 kept)
{
    schedule_.collected(kind, kept);
    kick();
}

void HealthWatch::kick()
{
    // Collections before start() are still noted in the schedule, but set off no run.
    if (!started_) return;
    timer_.stop();
    if (schedule_.due(clock())) {
        runNow();
        return;
    }
    const auto next = schedule_.deadline();
    if (!next) return;
    // A deadline already past gives 0, and one 4,000,000 ms away is cut to 3,600,000. Waking early
    // does no harm: kick() then arms the timer for the remaining 400,000.
    const auto wait = std::clamp<qint64>((*next - clock()).count(), 0, 3600 * 1000);
    timer_.start(static_cast<int>(wait));
}

void HealthWatch::runNow()
{
    schedule_.started(clock());
    auto settings = HealthSettings::load(options_.settingsFile.empty() ? programRoot() / kHealthConfigFile
                                                                      : options_.settingsFile);
    // The settings are loaded at every run, so a problem is logged only the first time its text
    // turns up.
    for (const auto& p : settings.problems)
        if (std::find(problemsSaid_.begin(), problemsSaid_.end(), p) == problemsSaid_.end()) {
            WriteGlobalLog(p);
            problemsSaid_.push_back(p);
        }
    // The job works on copies and the shared analysis; it uses this only as the receiver of the
    // queued call.
    analyser_->post([this, a = analysis_, settings, groups = options_.groups, file = journal_.file()] {
        if (!a->source || !a->settings.sameThresholds(settings)) {
            a->source = std::make_unique<HealthSource>(settings, file);
            a->settings = settings;
        }
        std::shared_ptr<const HealthJudgement> judgement;
        std::string error;
        try {
            const auto listed = groups ? groups() : healthGroupsOf(RecordStore());
            // A failed update still yields a judgement, with the error beside it and the unread
            // groups passed along. An exception leaves the judgement null.
            if (auto st = a->source->update(listed); !st) error = st.error;
            judgement = std::make_shared<const HealthJudgement>(judgementOf(a->source->report(), a->source->unread()));
        } catch (const std::exception& e) {
            error = std::string("the group file cannot be read: ") + e.what();
        }
        QMetaObject::invokeMethod(
            this, [this, judgement, error, notify = settings.notify] { analysed(judgement, error, notify); },
            Qt::QueuedConnection);
    });
}

void HealthWatch::noteOutcome(const std::string& error)
{
    // Three failing runs followed by a good one give two log lines, not four.
    if (!error.empty() && !failing_) WriteGlobalLog("HealthWatch: the health analysis is not complete: " + error);
    if (error.empty() && failing_) WriteGlobalLog("HealthWatch: the health analysis reads every group again");
    failing_ = !error.empty();
}

void HealthWatch::analysed(std::shared_ptr<const HealthJudgement> judgement, std::string error, bool notify)
{
    noteOutcome(error);
    if (!judgement) {  // no group list: nothing to judge by
        finishRun();
        return;
    }
    // The time is taken once, here, so one run settles with a single time however long the job
    // waits.
    journal_.worker().post([this, judgement, notify, at = now(), &journal = journal_] {
        const auto w = journal.journalOnWorker([&](journal::AlarmJournal& j) {
            store::HealthTextMarks marks;
            store::HealthTextMarks* texts = nullptr;
            // Without notify, or when the marks cannot be opened, texts stays null and the rows
            // are settled all the same.
            if (notify) {
                if (auto st = marks.open(journal.file()); st)
                    texts = &marks;
                else
                    WriteGlobalLog("HealthWatch: no health text is sent: " + st.error);
            }
            return settleHealth(j, texts, *judgement, at);
        });
        QMetaObject::invokeMethod(
            this, [this, rows = w.rows, judgement] { settled(rows, *judgement); }, Qt::QueuedConnection);
    });
}

void HealthWatch::settled(const std::vector<journal::JournalRow>& rows, const HealthJudgement& judgement)
{
    for (const auto& r : rows) WriteGlobalLog(r.text);
    for (const auto& c : healthChanges(rows, judgement)) emit changed(c);
    // Last, since it may start the next run at once.
    finishRun();
}

void HealthWatch::finishRun()
{
    schedule_.ended();
    ++runs_;
    kick();
}

}  // namespace bm::health
