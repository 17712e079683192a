/*
 * Adds the alarms command and its ack subcommand to a CLI11 app. Parsing fills a shared argument
 * struct, a callback then runs the list or the acknowledgement, and its return value goes into the
 * caller's exitCode. Both open the journal for themselves, send results to stdout and complaints
 * to stderr. Acknowledging logs the user in first, because the name passed to the journal is that
 * of the current user, not the text of --as.
 */
#include "AlarmCommands.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>

#include "ArgChecks.h"
#include "PasswordInput.h"
#include "Printable.h"
#include "journal/AlarmJournal.h"
#include "platform/Dialogs.h"
#include "registry/RunState.h"
#include "registry/UserStore.h"

namespace battctl {
namespace {

using bm::journal::AlarmJournal;
using bm::journal::JournalRow;

// A station of 0 means that the option was not given; an empty date text likewise sets no bound.
struct ListArgs {
    std::string from, to;
    int station = 0;
    bool unacked = false;
    bool json = false;
};

struct AckArgs {
    std::vector<std::int64_t> ids;
    std::string as;
    std::string note;
};

// An empty text returns true and leaves out untouched, so a date that was not given stays an
// invalid QDate. Impossible days such as 2023-02-30 are refused with a message.
bool parseDate(const std::string& text, const char* option, QDate& out)
{
    if (text.empty()) return true;
    out = QDate::fromString(QString::fromStdString(text), "yyyy-MM-dd");
    if (out.isValid()) return true;
    std::cerr << "battctl: " << option << " \"" << text << "\" is no date (YYYY-MM-DD)\n";
    return false;
}

// Null tells a row without acknowledgement from one acknowledged with an empty note, which gives
// an empty string.
QJsonValue textOrNull(const std::string& s, bool present)
{
    return present ? QJsonValue(QString::fromStdString(s)) : QJsonValue(QJsonValue::Null);
}

QJsonObject jsonOf(const JournalRow& r)
{
    return QJsonObject{
        {"id", static_cast<qint64>(r.id)},
        {"time", QString::fromStdString(bm::journal::timeText(r.time))},
        {"station", QString::fromStdString(r.group.station)},
        {"group", QString::fromStdString(r.group.group)},
        {"ts_id", r.group.tsId},
        {"group_id", r.group.groupId},
        {"kind", QString::fromStdString(r.kind)},
        {"state", bm::journal::stateName(r.state)},
        {"text", QString::fromStdString(r.text)},
        {"acked_by", textOrNull(r.ackedBy, r.acked())},
        {"acked_at", textOrNull(bm::journal::timeText(r.ackedAt), r.acked())},
        {"note", textOrNull(r.note, r.acked())},
    };
}

// id, time, station, group, kind, state, acknowledged by, at, note; "-" for what is not there.
// Names and notes were typed by people (a note may hold a line break and tabs): escaped, one row
// stays one line of nine columns.
void printLine(const JournalRow& r)
{
    // Returns a string by value; the temporaries live until printf has returned, which keeps the
    // c_str() pointers below valid.
    auto shown = [](const std::string& s) { return s.empty() ? std::string("-") : printable(s); };
    std::printf("%lld\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(r.id),
                bm::journal::timeText(r.time).c_str(), printable(r.group.station).c_str(),
                printable(r.group.group).c_str(), printable(r.kind).c_str(), bm::journal::stateName(r.state),
                shown(r.ackedBy).c_str(), shown(bm::journal::timeText(r.ackedAt)).c_str(), shown(r.note).c_str());
}

// Returns an exit code, 0 for success, so that callers can pass on a failure with a single if.
int openJournal(AlarmJournal& j)
{
    if (auto st = j.open(); !st) {
        std::cerr << "battctl: " << st.error << "\n";
        return 1;
    }
    return 0;
}

int runList(const ListArgs& a)
{
    bm::journal::JournalFilter f;
    // The || stops at the first bad date, so one message is printed. Wrong input ends with 2, a
    // journal failure with 1.
    if (!parseDate(a.from, "--from", f.from) || !parseDate(a.to, "--to", f.to)) return 2;
    // The order is checked just when both dates were given; the same day for both is accepted.
    if (f.from.isValid() && f.to.isValid() && f.from > f.to) {
        std::cerr << "battctl: --from " << a.from << " is after --to " << a.to << "\n";
        return 2;
    }
    if (a.station > 0) f.tsId = a.station;
    f.waitingOnly = a.unacked;
    AlarmJournal j;
    if (int rc = openJournal(j)) return rc;
    auto rows = j.query(f);
    if (!rows) {
        std::cerr << "battctl: " << rows.error << "\n";
        return 1;
    }
    if (a.json) {
        QJsonArray arr;
        for (const auto& r : rows.value) arr.append(jsonOf(r));
        std::fputs(QJsonDocument(arr).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const auto& r : rows.value) printLine(r);
    }
    return 0;
}

int runAck(const AckArgs& a)
{
    if (!logInFromStdin(a.as)) return 1;  // the login's own message is on stderr

    // An id given twice is one alarm, acknowledged and told once.
    std::vector<std::int64_t> ids;
    // Keeps the order of first mention: 7 3 7 becomes 7 3.
    for (auto id : a.ids)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    AlarmJournal j;
    if (int rc = openJournal(j)) return rc;
    // One call and one time for the whole list. The result names the ids that were acknowledged;
    // the others are explained one by one below.
    auto done = j.acknowledge(ids, bm::CurUser.UserName, a.note, QDateTime::currentDateTime());
    if (!done) {
        std::cerr << "battctl: " << done.error << "\n";
        return 1;
    }
    int rc = 0;
    for (auto id : ids) {
        if (std::find(done.value.begin(), done.value.end(), id) != done.value.end()) {
            std::printf("acknowledged %lld\n", static_cast<long long>(id));
            continue;
        }
        // One id left out makes the exit code 1, though the other acknowledgements stand.
        rc = 1;
        // The row is read now to find the reason: missing or unreadable, already acknowledged, or
        // in a state that takes no acknowledgement.
        auto row = j.row(id);
        if (!row || !row.value)
            std::cerr << "battctl: alarm " << id << ": no such journal row\n";
        else if (row.value->acked())
            std::cerr << "battctl: alarm " << id << " was acknowledged by " << printable(row.value->ackedBy) << " at "
                      << bm::journal::timeText(row.value->ackedAt) << "\n";
        else
            std::cerr << "battctl: alarm " << id << " is " << bm::journal::stateName(row.value->state)
                      << ": only a raised alarm is acknowledged\n";
    }
    return rc;
}

}  // namespace

// The callbacks run during parsing, after this function has returned: they share ownership of the
// argument structs, while exitCode is held by reference and must outlive the parse.
void addAlarmCommands(CLI::App& app, int& exitCode)
{
    auto l = std::make_shared<ListArgs>();
    auto* alarms = app.add_subcommand(
        "alarms", "the alarm journal (History.db): every alarm change and link change, oldest first; one line per row "
                  "(id, time, station, group, kind, state, acknowledged by, at, note; tab-separated)");
    alarms->add_option("--from", l->from, "first day (YYYY-MM-DD)");
    alarms->add_option("--to", l->to, "last day (YYYY-MM-DD), included");
    alarms->add_option("--station", l->station, "station number (TS_ID)")
        ->check(wholeNumber("station number (TS_ID)", 1, std::numeric_limits<std::int32_t>::max()));
    alarms->add_flag("--unacked", l->unacked, "only raised alarms nobody acknowledged");
    alarms->add_flag("--json", l->json, "a JSON array of rows");
    alarms->require_subcommand(0, 1);

    auto k = std::make_shared<AckArgs>();
    auto* ack = alarms->add_subcommand("ack", "acknowledge raised alarms by id (the user's password on stdin)");
    ack->add_option("id", k->ids, "journal row ids")
        ->required()
        ->check(wholeNumber("journal row id", 1, std::numeric_limits<std::int64_t>::max()));
    ack->add_option("--as", k->as, "the user who acknowledges")->required();
    ack->add_option("--note", k->note, "a note kept with the acknowledgement");
    ack->callback([k, &exitCode] { exitCode = runAck(*k); });
    alarms->callback([l, ack, &exitCode] {
        // CLI11 runs the parent's callback for alarms ack as well; without this return the list
        // would be printed too.
        if (ack->parsed()) return;
        exitCode = runList(*l);
    });
}

}  // namespace battctl
