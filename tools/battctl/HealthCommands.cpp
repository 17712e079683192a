/*
 * Judges battery groups by their stored readings and prints the result, or records the day a new
 * baseline counts from. The health callback goes to runShow, which picks the groups, has
 * HealthSource or a bare HealthAnalysis build a HealthReport, and hands it to the JSON, per-cell
 * or per-group printer. The baseline subcommand goes to runBaseline, which checks date, login,
 * group and cell in that order before it writes a mark. Missing values print as a dash in the
 * tables and as null in JSON. Both runners return the exit code: 0 for done, 1 for a failure, and
 * 2 from runBaseline for an argument it refuses.
 */
#include "HealthCommands.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "ArgChecks.h"
#include "GroupLookup.h"
#include "PasswordInput.h"
#include "Printable.h"
#include "health/HealthSource.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "store/BaselineMarks.h"
#include "store/StoreTime.h"

namespace battctl {
namespace {

using bm::health::CellHealth;
using bm::health::GroupHealth;
using bm::health::HealthReport;

struct ShowArgs {
    // Unset means no filter on that number, which is why these are optionals and not zeros.
    std::optional<int> station, group;
    bool cells = false;
    bool json = false;
};

struct BaselineArgs {
    int station = 0;
    int group = 0;
    std::optional<int> cell;
    std::string from;
    std::string as;
};

// Two decimals for the JSON output: 3.14159 becomes 314.159, then 314, then 3.14.
double hundredths(double v) { return std::round(v * 100) / 100; }

// A default QJsonValue is JSON null, so the key stays in the object when there is no value.
QJsonValue numberOrNull(const std::optional<double>& v) { return v ? QJsonValue(hundredths(*v)) : QJsonValue(); }

QJsonValue dateOrNull(const QDate& d)
{
    return d.isValid() ? QJsonValue(QString::fromStdString(bm::store::storeDateText(d))) : QJsonValue();
}

QJsonArray textsOf(const std::vector<std::string>& texts)
{
    QJsonArray a;
    for (const auto& t : texts) a.append(QString::fromStdString(t));
    return a;
}

QJsonObject jsonOf(const CellHealth& c)
{
    return QJsonObject{
        {"cell", c.cell},
        {"baseline", numberOrNull(c.baseline)},
        {"last", numberOrNull(c.last)},
        {"deviation_pct", numberOrNull(c.deviationPct)},
        {"slope_pct_per_month", numberOrNull(c.slopePctPerMonth)},
        {"forecast_date", dateOrNull(c.forecast)},
        {"state", bm::health::healthStateText(c.state)},
        {"reasons", textsOf(c.reasons)},
    };
}

QJsonObject jsonOf(const GroupHealth& g)
{
    QJsonArray cells;
    for (const auto& c : g.cells) cells.append(jsonOf(c));
    // A worst cell or nominal voltage of 0 or less counts as unknown and is written as null; real
    // cell numbers start at 1.
    return QJsonObject{
        {"station", QString::fromStdString(g.station)},
        {"group", QString::fromStdString(g.group)},
        {"ts_id", g.tsId},
        {"group_id", g.groupId},
        {"state", bm::health::healthStateText(g.state)},
        {"worst_cell", g.worstCell > 0 ? QJsonValue(g.worstCell) : QJsonValue()},
        {"reasons", textsOf(g.reasons)},
        {"capacity_pct", numberOrNull(g.capacityPct)},
        {"nominal_volts", g.nominalVolts > 0 ? QJsonValue(g.nominalVolts) : QJsonValue()},
        {"cells", cells},
    };
}

// The format must take exactly one double. snprintf keeps within buf, so a longer text is cut at
// 47 characters; 3.14 under %+.1f gives +3.1.
std::string numberText(const std::optional<double>& v, const char* format)
{
    if (!v) return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, format, *v);
    return buf;
}

std::string dateText(const QDate& d) { return d.isValid() ? bm::store::storeDateText(d) : "-"; }

// The separator goes only between texts: "low" and "old" give "low; old", and an empty list gives
// a dash.
std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : "; ") + t;
    return out.empty() ? "-" : printable(out);
}

// Station, group, state, worst cell, its deviation (%), slope (% per month) and forecast, and the
// group's own reasons and the worst cell's.
void printGroup(const GroupHealth& g)
{
    // May be null; the columns taken from the worst cell then print as dashes.
    const CellHealth* w = g.worst();
    // A copy, because the worst cell's reasons are appended behind the group's own. The prefix
    // tells them apart: a reason of cell 7 starts with "#7 ".
    std::vector<std::string> reasons = g.reasons;
    if (w)
        for (const auto& r : w->reasons) reasons.push_back("#" + std::to_string(w->cell) + " " + r);
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", printable(g.station).c_str(), printable(g.group).c_str(),
                bm::health::healthStateText(g.state), w ? std::to_string(w->cell).c_str() : "-",
                numberText(w ? w->deviationPct : std::nullopt, "%+.1f").c_str(),
                numberText(w ? w->slopePctPerMonth : std::nullopt, "%+.2f").c_str(),
                dateText(w ? w->forecast : QDate()).c_str(), joined(reasons).c_str());
}

void printCell(const GroupHealth& g, const CellHealth& c)
{
    std::printf("%s\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", printable(g.station).c_str(), printable(g.group).c_str(),
                c.cell, bm::health::healthStateText(c.state), numberText(c.baseline, "%.1f").c_str(),
                numberText(c.last, "%.1f").c_str(), numberText(c.deviationPct, "%+.1f").c_str(),
                numberText(c.slopePctPerMonth, "%+.2f").c_str(), dateText(c.forecast).c_str(),
                joined(c.reasons).c_str());
}

// Every cell of the report, weakest first over all groups.
void printCells(const HealthReport& rep)
{
    // The pairs point into rep, so sorting moves no cell data, and rep must stay unchanged until
    // the rows are printed. The group travels with its cell because both the comparison and the
    // row need it.
    std::vector<std::pair<const GroupHealth*, const CellHealth*>> cells;
    for (const auto& g : rep.groups)
        for (const auto& c : g.cells) cells.emplace_back(&g, &c);
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return bm::health::weakerCellAcross(*a.first, *a.second, *b.first, *b.second);
    });
    std::printf("station\tgroup\tcell\tstate\tbaseline\tlast\tdeviation %%\tslope %%/month\tforecast\treasons\n");
    for (const auto& [g, c] : cells) printCell(*g, *c);
}

int runShow(const ShowArgs& a)
{
    const auto settings = bm::health::HealthSettings::load();
    // Problems in the settings are reported but do not stop the run; stdout stays free of them for
    // a caller that parses it.
    for (const auto& p : settings.problems) std::cerr << "battctl: " << p << "\n";
    std::vector<bm::health::HealthGroupInfo> groups;
    try {
        // An unset filter lets a group through, so --group 2 alone keeps group 2 of whichever
        // stations have one.
        for (auto& g : bm::health::healthGroupsOf(bm::RecordStore()))
            if ((!a.station || g.tsId == *a.station) && (!a.group || g.groupId == *a.group)) groups.push_back(g);
    } catch (const std::exception& e) {
        std::cerr << "battctl: " << e.what() << "\n";
        return 1;
    }

    HealthReport rep;
    // Asking must not make a History.db where there is none: the groups then have no readings.
    if (std::filesystem::exists(bm::store::HistoryStore::defaultFile())) {
        bm::health::HealthSource source(settings);
        if (auto st = source.update(groups); !st) {
            std::cerr << "battctl: " << st.error << "\n";
            return 1;
        }
        rep = source.report();
    } else {
        // The same selection of groups goes into the analysis here, only without readings, so the
        // printers below need no separate case.
        bm::health::HealthAnalysis analysis(settings);
        for (const auto& g : groups) analysis.setGroup(g);
        rep = analysis.report();
    }

    // JSON wins when --cells is given as well; its groups carry their cells anyway.
    if (a.json) {
        QJsonArray arr;
        for (const auto& g : rep.groups) arr.append(jsonOf(g));
        std::fputs(QJsonDocument(arr).toJson(QJsonDocument::Indented).constData(), stdout);
    } else if (a.cells) {
        printCells(rep);
    } else {
        std::printf("station\tgroup\tstate\tworst cell\tdeviation %%\tslope %%/month\tforecast\treasons\n");
        for (const auto& g : rep.groups) printGroup(g);
    }
    return 0;
}

int runBaseline(const BaselineArgs& a)
{
    const QDate today = QDate::currentDate();
    QDate from = today;
    // The date is checked before the login, so a bad one ends the command before a password is
    // asked for. Today itself is accepted.
    if (!a.from.empty()) {
        from = QDate::fromString(QString::fromStdString(a.from), "yyyy-MM-dd");
        if (!from.isValid()) {
            std::cerr << "battctl: --from \"" << printable(a.from) << "\" is no date (YYYY-MM-DD)\n";
            return 2;
        }
        if (from > today) {
            std::cerr << "battctl: --from " << a.from << " is after today: a baseline counts from readings kept\n";
            return 2;
        }
    }
    if (!logInFromStdin(a.as)) return 1;  // the login's own message is on stderr
    // A successful login is not enough. This reads CurUser, so it has to come after the login, and
    // it stands before the group lookup and the write.
    if (!bm::isAdministrator(bm::CurUser)) {
        std::cerr << "battctl: " << printable(bm::CurUser.UserName) << " is no administrator: only an administrator "
                  << "sets a baseline\n";
        return 1;
    }
    // Declared outside the try because the cell check below still needs it. An exception from the
    // lookup ends as exit code 1; an empty result was already reported by findGroup.
    std::optional<bm::TBatGroupRecord> rec;
    try {
        rec = findGroup(a.station, a.group);
    } catch (const std::exception& e) {
        std::cerr << "battctl: " << e.what() << "\n";
        return 1;
    }
    if (!rec) return 1;
    // The option check only bounds the number to 1 to 65535; the real limit is in the group's
    // record. With a BatCount of 24, cell 24 passes and cell 25 is refused.
    if (a.cell && *a.cell > rec->BatCount) {
        std::cerr << "battctl: group " << a.group << " of station " << a.station << " has " << rec->BatCount
                  << " cells: no cell " << *a.cell << "\n";
        return 2;
    }

    bm::store::BaselineMarks marks;
    if (auto st = marks.open(); !st) {
        std::cerr << "battctl: " << st.error << "\n";
        return 1;
    }
    bm::store::BaselineMark m;
    m.tsId = a.station;
    m.groupId = a.group;
    // Cell 0 stands for the whole group. It cannot be typed, since the option starts at 1, so it
    // comes only from leaving --cell out.
    m.cell = a.cell.value_or(0);
    m.from = from;
    m.setBy = bm::CurUser.UserName;
    m.setAt = QDateTime::currentDateTime();
    auto id = marks.add(m);
    if (!id) {
        std::cerr << "battctl: " << id.error << "\n";
        return 1;
    }
    // The temporary strings behind the c_str() calls live until printf returns, so they need no
    // names of their own.
    std::printf("baseline of station %d group %d %s from %s set by %s\n", a.station, a.group,
                a.cell ? ("cell " + std::to_string(*a.cell)).c_str() : "every cell",
                bm::store::storeDateText(from).c_str(), printable(m.setBy).c_str());
    return 0;
}

}  // namespace

void addHealthCommands(CLI::App& app, int& exitCode)
{
    // Held by shared_ptr because the options and callbacks use it during the parse, after this
    // function has returned. exitCode is captured by reference and must live as long.
    auto s = std::make_shared<ShowArgs>();
    auto* health = app.add_subcommand(
        "health", "every group judged against its cells' own history in History.db (Health.ini), weakest first: one "
                  "tab-separated line per group (station, group, state, worst cell, its deviation %, slope %/month, "
                  "forecast, reasons) under a header line");
    health->add_option("--station", s->station, "only this station (TS_ID)")->check(stationNumber());
    health->add_option("--group", s->group, "only this group number (BatGroupID)")->check(groupNumber());
    health->add_flag("--cells", s->cells,
                     "one line per cell instead, weakest first over all groups (station, group, cell, state, "
                     "baseline, last, deviation %, slope %/month, forecast, reasons)");
    health->add_flag("--json", s->json, "a JSON array of groups, each with its cells");
    // Zero subcommands are allowed so that plain health prints the report.
    health->require_subcommand(0, 1);

    auto b = std::make_shared<BaselineArgs>();
    auto* baseline = health->add_subcommand(
        "baseline", "设为基准: the baseline of every cell of a group, or of one cell, is the median of its first "
                    "readings from a date on (an administrator; the password on stdin)");
    baseline->add_option("--station", b->station, "station number (TS_ID)")->required()->check(stationNumber());
    baseline->add_option("--group", b->group, "group number within the station (BatGroupID)")
        ->required()
        ->check(groupNumber());
    baseline->add_option("--cell", b->cell, "only this cell (1-based)")
        ->check(wholeNumber("cell number", 1, 0xFFFF));
    baseline->add_option("--from", b->from, "the first day whose readings count (YYYY-MM-DD; default today)");
    baseline->add_option("--as", b->as, "an administrator")->required();
    baseline->callback([b, &exitCode] { exitCode = runBaseline(*b); });
    health->callback([s, baseline, &exitCode] {
        // CLI11 runs the parent's callback for a parsed subcommand too. Without this return,
        // setting a baseline would also print the report and let its result take the place of the
        // baseline's exit code.
        if (baseline->parsed()) return;
        exitCode = runShow(*s);
    });
}

}  // namespace battctl
