/*
 * Runs the supervision sweep from the command line, without a window, and prints alarm texts and
 * group states as they arise. The command's callback turns the parsed options into one runPoll
 * call, which builds the supervisor, connects its signals to output functions and then runs the Qt
 * event loop until the sweeps end or are refused. Optional parts hang on the same signals: an MQTT
 * publisher, a collector of device logs and a health watch that follows the collector. The
 * connections must exist before the supervisor starts, and the parts are taken down in the reverse
 * order of their dependence.
 */
#include "PollCommands.h"

#include "ArgChecks.h"
#include "Printable.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include "alerts/AlertManagers.h"
#include "supervision/StationList.h"
#include "collect/CollectStoreWriter.h"
#include "collect/Collector.h"
#include "health/HealthSource.h"
#include "health/HealthWatch.h"
#include "supervision/Supervisor.h"
#include "journal/AlarmJournal.h"
#include "journal/JournalWriter.h"
#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"
#include "publish/MqttClient.h"
#include "publish/MqttSettings.h"
#include "publish/SweepPublisher.h"
#include "registry/RecordStore.h"

namespace battctl {
namespace {

// Filled while the command line is parsed and only read by the run. Empty strings and an unset
// `stations` mean "not given", so the defaults can be chosen later.
struct PollOptions {
    int sweeps = 0;  // 0: until stopped
    int intervalS = 30;
    bool commLog = false;
    bool sequential = false;  // one group after the other over every link, whatever battmon.ini says
    bool noCollect = false;   // no collection of the device logs between sweeps
    std::optional<bm::StationList> stations;
    bool mqtt = false;        // --mqtt or --mqtt-config given
    std::string mqttUrl;      // empty: the url of the settings file
    std::string mqttConfig;   // empty: Mqtt.ini of the program root
    std::string pollerId;     // empty: the settings file's, or the default
};

// Settings for publishing, or nothing after saying on stderr why they cannot be used.
std::optional<bm::publish::MqttSettings> publishSettings(const PollOptions& o)
{
    using bm::publish::MqttSettings;
    MqttSettings s = o.mqttConfig.empty() ? MqttSettings::load() : MqttSettings::load(o.mqttConfig);
    // Only a file named on the command line must exist; a missing default file is not refused
    // here. The test stands before the problems are printed, so a wrong path gives one clear
    // message.
    if (!o.mqttConfig.empty() && !std::filesystem::exists(o.mqttConfig)) {
        std::fprintf(stderr, "battctl: --mqtt-config %s: no such file\n", o.mqttConfig.c_str());
        return std::nullopt;
    }
    // Problems found while loading are reported and logged but do not end the run by themselves;
    // connectProblem() below decides whether the settings can be used.
    for (const auto& p : s.problems) {
        std::fprintf(stderr, "battctl: %s\n", p.c_str());
        bm::WriteGlobalLog(p);
    }
    std::string problem;
    // Options of the command line override the file, so they are applied before the connection
    // check, which then judges the final values.
    if (!o.mqttUrl.empty() && !s.setUrl(o.mqttUrl, problem)) {
        std::fprintf(stderr, "battctl: --mqtt: %s\n", problem.c_str());
        return std::nullopt;
    }
    if (!o.pollerId.empty()) s.pollerId = bm::publish::topicLevel(o.pollerId);
    problem = s.connectProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "battctl: %s\n", problem.c_str());
        return std::nullopt;
    }
    // A warning is reported in both places like a problem, but the settings are still returned.
    if (auto w = s.connectWarning(); !w.empty()) {
        std::fprintf(stderr, "battctl: warning: %s\n", w.c_str());
        bm::WriteGlobalLog(w);
    }
    return s;
}

// Copies a change field by field into the publisher's own event type, with the state turned into
// its name. This is the one place to extend when a health event gains a field.
bm::publish::HealthEvent healthEventOf(const bm::health::HealthChange& c)
{
    bm::publish::HealthEvent e;
    e.tsId = c.group.tsId;
    e.groupId = c.group.groupId;
    e.station = c.group.station;
    e.group = c.group.group;
    e.cell = c.cell;
    e.state = bm::health::healthStateName(c.state);
    e.reasons = c.reasons;
    e.text = c.text;
    return e;
}

// The health alarms of the groups this poller sweeps, following its collections; their changes
// are published when it publishes.
std::unique_ptr<bm::health::HealthWatch> watchHealth(bm::journal::JournalWriter& journal,
                                                     bm::collect::Collector& collector,
                                                     const std::optional<bm::StationList>& stations,
                                                     bm::publish::SweepPublisher* publisher)
{
    bm::health::HealthWatch::Options options;
    // Without a station list the watch keeps its default choice of groups. The lambda holds its
    // own copy of the list, since it is called after this function's parameters are gone, and it
    // builds a new RecordStore each time it is called.
    if (stations)
        options.groups = [stations = *stations] {
            auto groups = bm::health::healthGroupsOf(bm::RecordStore());
            std::erase_if(groups, [&](const bm::health::HealthGroupInfo& g) { return !stations.contains(g.tsId); });
            return groups;
        };
    auto watch = std::make_unique<bm::health::HealthWatch>(journal, std::move(options));
    // The watch is the context object of this connection, so Qt drops the connection when the
    // watch is destroyed and the raw pointer in the lambda is not used after that.
    QObject::connect(&collector, &bm::collect::Collector::collected, watch.get(),
                     [w = watch.get()](int, int, bm::store::HistoryKind kind, bool, qint64 kept) {
                         w->collected(kind, kept);
                     });
    if (publisher)
        QObject::connect(watch.get(), &bm::health::HealthWatch::changed, publisher,
                         [publisher](const bm::health::HealthChange& c) { publisher->publishHealth(healthEventOf(c)); });
    // Started last, so that changes reported from here on already reach the publisher.
    watch->start();
    return watch;
}

// One tab-separated line per group, with the alarm word as at least four hex digits: 5 prints as
// 0x0005. An empty collect time prints as "-", which keeps the column filled.
void printGroups(const std::vector<bm::TGroupEntry>& entries)
{
    for (const auto& e : entries)
        std::printf("%s\t%s\t0x%04X\t%s\t%s\n", printable(e.Rec.TS_Name).c_str(), printable(e.Rec.BatGroupName).c_str(),
                    e.AlarmWord, e.Linked ? "linked" : "unlinked",
                    e.CollectTime.empty() ? "-" : printable(e.CollectTime).c_str());
    // Standard output is buffered in blocks when it goes to a pipe, so without the flush a reader
    // would get the lines of a sweep late.
    std::fflush(stdout);
}

int runPoll(const PollOptions& o)
{
    // QCoreApplication keeps references to argc and argv, so these variables must live as long as
    // `app`.
    int argc = 1;
    char argv0[] = "battctl";
    char* argv[] = {argv0, nullptr};
    QCoreApplication app(argc, argv);
    std::optional<bm::publish::MqttSettings> mqtt;
    // Publishing was asked for explicitly, so unusable settings end the command before any sweep
    // starts.
    if (o.mqtt && !(mqtt = publishSettings(o))) return 1;
    // Messages of the sweep go to stderr as their bare text; questions are declined.
    bm::StderrDialogs dialogs(bm::StderrDialogs::Lines::TextOnly);
    bm::ScopedDialogs dialogsInUse(dialogs);
    bm::setCommLogEnabled(o.commLog);
    int rc = 0;
    // A sweep may end inside start() (no group can be asked): quit() before exec() would be lost,
    // so the run remembers that it is over and exec() is not entered.
    bool finished = false;
    // The single way to end the run: it records the exit code for both a normal end and a refusal,
    // and leaves the event loop if it is running.
    auto finish = [&](int code) {
        rc = code;
        finished = true;
        QCoreApplication::quit();
    };
    // Declared outside the block below because the queue is drained after the supervisor has been
    // destroyed.
    bm::AlertManagers alerts;
    // Also outlives the block, since the publisher inside it holds a reference to the client.
    std::unique_ptr<bm::publish::MqttClient> client;
    {
        bm::Supervisor::Options loop;
        // The option is in seconds: the default 30 becomes 30000 ms. The upper limit of 86400 s
        // gives 86400000, which still fits an int.
        loop.refreshMs = o.intervalS * 1000;
        loop.tailMs = 0;
        loop.sweeps = o.sweeps;
        bm::Supervisor supervisor({}, loop);
        auto& runner = supervisor.runner();
        // Texts only for the alerts this program root sends: a poller without recipients leaves
        // them to the desk.
        runner.setTextSink(bm::alarmTextSinkFor(alerts.hasSms(), alerts.hasMail()));
        // The journal must be enabled before runner.journal() is asked for further down;
        // collection and the health watch depend on it.
        runner.enableJournal(bm::journal::AlarmJournal::defaultFile());
        if (o.sequential) runner.forceSequential();
        if (o.stations) supervisor.setStations(*o.stations);
        // Declared after the supervisor and so destroyed before it, because the publisher refers
        // to the supervisor's runner.
        std::unique_ptr<bm::publish::SweepPublisher> publisher;
        if (mqtt) {
            client = std::make_unique<bm::publish::MqttClient>(bm::publish::MqttClientOptions::from(*mqtt));
            QObject::connect(client.get(), &bm::publish::MqttClient::problem, [](const QString& text) {
                std::fprintf(stderr, "%s\n", printable(text.toStdString()).c_str());
            });
            publisher = std::make_unique<bm::publish::SweepPublisher>(
                runner, *client,
                bm::publish::SweepPublisher::Options{mqtt->prefix, mqtt->pollerId,
                                                     o.stations ? o.stations->text() : std::string(), mqtt->discovery});
        }
        bool clientStarted = false;
        // The signal can come more than once. The group count is passed on at each load that has
        // entries, while `clientStarted` makes sure the client is started just once.
        QObject::connect(&supervisor, &bm::Supervisor::loaded, [&](bool) {
            if (publisher && !runner.entries().empty())
                publisher->setGroupCount(static_cast<int>(runner.entries().size()));
            // After the first load: the last will handed over at the connection names the groups.
            if (client && !clientStarted) {
                client->start();
                clientStarted = true;
            }
        });
        // Only the refusal for an unmatched station list gets the program's name in front; other
        // texts are printed as they come. Either way the run ends with exit code 1.
        QObject::connect(&supervisor, &bm::Supervisor::refused, [&](bm::Refusal why, const QString& text) {
            const char* program = why == bm::Refusal::NoGroupOfStations ? "battctl: " : "";
            std::fprintf(stderr, "%s%s\n", program, text.toStdString().c_str());
            finish(1);
        });
        QObject::connect(&runner, &bm::SweepRunner::alarmQueued, [](const QString& text) {
            std::printf("%s\n", printable(text.toStdString()).c_str());
            std::fflush(stdout);
        });
        // The lines show the runner's entries as they stand when the sweep ends, whatever
        // arguments the signal carries.
        QObject::connect(&supervisor, &bm::Supervisor::sweepEnded, [&](bool, int) { printGroups(runner.entries()); });
        QObject::connect(&supervisor, &bm::Supervisor::finished, [&] { finish(0); });
        QObject::connect(&runner, &bm::SweepRunner::groupProblem, [](const QString& text) {
            std::fprintf(stderr, "%s\n", printable(text.toStdString()).c_str());
        });

        // The device logs are collected between the sweeps of a poller that runs until stopped; a
        // counted run is a check, over before a collection would be worth starting.
        std::unique_ptr<bm::collect::CollectStoreWriter> collectStore;
        std::unique_ptr<bm::collect::Collector> collector;
        // Three conditions must hold: no sweep count, no --no-collect, and a journal that is
        // really there, since it is dereferenced just below.
        if (o.sweeps == 0 && !o.noCollect && runner.journal()) {
            collectStore = std::make_unique<bm::collect::CollectStoreWriter>(bm::journal::AlarmJournal::defaultFile(),
                                                                             *runner.journal());
            collectStore->setFailuresToSay(bm::collect::CollectSettings::load().failures);
            collector = std::make_unique<bm::collect::Collector>(supervisor, *collectStore);
            collector->start();
        }
        std::unique_ptr<bm::health::HealthWatch> healthWatch;
        // Health follows the collections, so a run without a collector has no health watch either.
        // `publisher` may be null here, and then changes are not published.
        if (collector) healthWatch = watchHealth(*runner.journal(), *collector, o.stations, publisher.get());

        // Comes after all connections, because signals may already be emitted inside start().
        supervisor.start();
        if (!finished) app.exec();
        // Taken down from the user to the used: the watch follows the collector, and the collector
        // writes to the store and works with the supervisor. Only then is the supervisor's link
        // released.
        healthWatch.reset();
        collector.reset();
        collectStore.reset();
        supervisor.releaseLink();
        // A poller that ends on purpose says so; what the broker has not taken within the
        // bound is given up (and said), never waited for without end.
        if (client && !client->stop(publisher->offline(), std::chrono::seconds(10))) {
            std::fprintf(stderr, "battctl: the MQTT broker %s did not take every message\n",
                         client->options().brokerName().c_str());
            rc = 1;
        }
    }
    // A counted run ends only when the workers have tried every text it queued.
    if (o.sweeps > 0 && !alerts.drain(std::chrono::minutes(10))) {
        std::fprintf(stderr, "battctl: the alert workers did not try every queued text within 10 minutes\n");
        rc = 1;
    }
    return rc;
}

}  // namespace

// The options live in a shared_ptr because the callback runs during parsing, after this function
// has returned. `exitCode` is captured by reference and must outlive the parse.
void addPollCommands(CLI::App& app, int& exitCode)
{
    auto o = std::make_shared<PollOptions>();
    auto* poll = app.add_subcommand(
        "poll",
        "the supervision sweep over the program root's groups: prints each alarm text when it is queued, and after "
        "each sweep one line per group (station, group, alarm word, linked|unlinked, collect time; tab-separated)");
    // Zero cannot be typed, as the check starts at 1; it is left only when the option is absent
    // and then means "go on until stopped".
    poll->add_option("--sweeps", o->sweeps, "stop after N sweeps (default: go on until stopped)")
        ->check(wholeNumber("number of sweeps", 1, std::numeric_limits<int>::max()));
    poll->add_option("--interval", o->intervalS, "seconds from the end of a sweep to the next (default 30)")
        ->check(CLI::Range(1, 86400));
    poll->add_flag("--comm-log", o->commLog, "write the communication log (Log/Commlog<date>.log)");
    poll->add_flag("--sequential", o->sequential,
                   "ask one group after the other over every link (default: [Sweep] parallel of battmon.ini, "
                   "else every station link at once)");
    poll->add_flag("--no-collect", o->noCollect,
                   "do not collect the device logs into History.db between sweeps (Collect.ini; a run with --sweeps "
                   "never collects)");
    auto stations = std::make_shared<std::string>();
    auto* stationsOpt = poll->add_option("--stations", *stations,
                                         "sweep only these stations (TS_ID): numbers and ranges, e.g. 1-50,77");
    // The value is optional: a bare --mqtt leaves the url empty, so the callback looks at the
    // option's count and not at the string.
    auto* mqttOpt = poll->add_option("--mqtt", o->mqttUrl,
                                     "publish states, events and liveness to the MQTT broker at URL (mqtt://host:port "
                                     "or mqtts://host:port); without URL the url of Mqtt.ini")
                        ->expected(0, 1);
    auto* configOpt = poll->add_option("--mqtt-config", o->mqttConfig,
                                       "the MQTT settings file (default: Mqtt.ini of the program root); publishes");
    poll->add_option("--poller-id", o->pollerId, "this poller's name on the broker (default: poller_id of Mqtt.ini, "
                                                 "else host name and process id)");
    poll->callback([o, stations, stationsOpt, mqttOpt, configOpt, &exitCode] {
        if (stationsOpt->count() > 0) {
            std::string problem;
            // Parsed here and not by a CLI11 check, so a bad list gives its own message and exit
            // code 2, while a run that fails returns 1.
            o->stations = bm::StationList::parse(*stations, problem);
            if (!o->stations) {
                std::fprintf(stderr, "battctl: --stations: %s\n", problem.c_str());
                exitCode = 2;
                return;
            }
        }
        // Naming a settings file is enough to publish. --poller-id alone is not; it is then simply
        // unused.
        o->mqtt = mqttOpt->count() > 0 || configOpt->count() > 0;
        exitCode = runPoll(*o);
    });
}

}  // namespace battctl
