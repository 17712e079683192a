/*
 * Reads registers or a whole log from a device named entirely on the command line, without the
 * group file. The positional arguments are checked during parsing and fill a Target, which
 * toLinkTarget turns into the form a session takes. Each command then sets its handlers, starts
 * the exchange and lets the session run until a handler finishes it. The data are printed only
 * after the session returned 0, so a broken-off read puts no partial data on stdout.
 */
#include "DeviceCommands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "ArgChecks.h"
#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/LogReader.h"
#include "protocol/QtDeviceLink.h"
#include "protocol/uConst.h"
#include "DeviceSession.h"

namespace battctl {
namespace {

// Holds the arguments as parsed. The link stays one text here and is split only by toLinkTarget,
// which relies on checkLink having accepted it.
struct Target {
    std::string link;
    int type = 0, unit = 0, group = 0;
    bool commLog = false;
};

// LINK: HOST:PORT for UDP, COMn:BAUD for a serial port.
std::string checkLink(const std::string& s)
{
    // The last colon divides address and number. With none, or with nothing before or after it,
    // one of the two parts is missing.
    const auto colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size())
        return "LINK must be HOST:PORT or COMn:BAUD";
    try {
        std::size_t used = 0;
        const long n = std::stol(s.substr(colon + 1), &used);
        // stol stops at the first character that is no digit, so for "502x" used is 3 of 4 and the
        // link is refused. The limit of 65535 holds for UDP ports only: a baud rate such as 115200
        // must pass. Text without a number, or one too large, makes stol throw and gets the same
        // message.
        if (used != s.size() - colon - 1 || n <= 0 || (!bm::isSerialLink(s) && n > 65535))
            return "bad port or baud rate in LINK: " + s;
    } catch (const std::exception&) {
        return "bad port or baud rate in LINK: " + s;
    }
    // Only a UDP link has a host to check; for a serial link the part before the colon is a port
    // name.
    if (!bm::isSerialLink(s)) {
        if (auto problem = addressProblem(s.substr(0, colon)); !problem.empty()) return problem;
    }
    return "";
}

bm::LinkTarget toLinkTarget(const Target& t)
{
    const auto colon = t.link.rfind(':');
    bm::LinkTarget lt;
    lt.TS_Addr = t.link.substr(0, colon);
    const int n = std::stoi(t.link.substr(colon + 1));
    if (bm::isSerialLink(lt.TS_Addr)) lt.BPS = n;
    else lt.Port = n;
    lt.EquiType = t.type;
    lt.CTRLM_Addr = t.unit;
    lt.BatGroupID = t.group;
    return lt;
}

void addTarget(CLI::App* cmd, Target& t)
{
    cmd->add_option("LINK", t.link, "HOST:PORT (UDP) or COMn:BAUD (serial)")->required()->check(checkLink);
    // Checked while parsing, so the commands can take the type as known; runLog dereferences its
    // profile on that ground.
    cmd->add_option("TYPE", t.type, "equipment type (0, 1, 2, 3, 5, 6, 10)")
        ->required()
        ->check([](const std::string& v) -> std::string {
            try {
                return bm::isKnownEquipmentType(std::stoi(v)) ? "" : "unknown equipment type " + v;
            } catch (const std::exception&) {
                return "TYPE must be a number";
            }
        });
    cmd->add_option("UNIT", t.unit, "control-unit address (CTRLM_Addr)")->required()->check(CLI::Range(0, 15));
    cmd->add_option("GROUP", t.group, "battery group number (BatGroupID)")->required()->check(CLI::Range(0, 15));
    cmd->add_flag("--comm-log", t.commLog, "write the communication log (Log/Commlog<date>.log)");
}

int runRead(const Target& t, int addr, int count)
{
    Session s(bm::ExchangeWindow::InfoMonitor, toLinkTarget(t), t.commLog);
    std::vector<std::uint16_t> words;
    // Set before start(), so the first action already finds its handler. Actions other than those
    // tested here are steps on the way and are ignored.
    s.driver().onAction = [&](const bm::Action& a) {
        if (auto* g = std::get_if<bm::act::GoodReply>(&a)) {
            // The words are kept outside the handler because they are printed only after the
            // session has ended. One reply answers the whole request, so the driver is ended with
            // it.
            words = bm::replyWords(g->reply);
            s.driver().end();
            s.finish(0);
        } else if (std::holds_alternative<bm::act::Failed>(a) || std::holds_alternative<bm::act::GaveUp>(a)) {
            // The exchange is over without a usable reply; the code 1 comes back from s.run() and
            // becomes the exit code.
            s.finish(1);
        } else if (s.isLinkError(a)) {
            s.linkFailed();
        }
    };
    s.driver().start(bm::readRequestFor(s.driver().engine().target(), addr, count), "ReadRegisters");
    const int rc = s.run();
    if (rc == 0)
        for (auto w : words) std::cout << w << "\n";
    return rc;
}

// Chooses the window whose exchange settings the session takes for this log.
bm::ExchangeWindow windowOf(bm::LogKind kind)
{
    switch (kind) {
    case bm::LogKind::Vol: return bm::ExchangeWindow::History;
    case bm::LogKind::Rst: return bm::ExchangeWindow::SingleRSTHistory;
    case bm::LogKind::GroupVI: return bm::ExchangeWindow::GroupVolCurrentHistory;
    case bm::LogKind::Tmpr: return bm::ExchangeWindow::TmprHistory;
    case bm::LogKind::Inter: return bm::ExchangeWindow::IntercellHistory;
    case bm::LogKind::Month: return bm::ExchangeWindow::MonthReport;
    case bm::LogKind::Event: return bm::ExchangeWindow::EventOrder;
    case bm::LogKind::Alarm: return bm::ExchangeWindow::AlarmRecord;
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return bm::ExchangeWindow::History;
}

int runLog(const Target& t, bm::LogKind kind, std::optional<int> points, bool csv)
{
    // Dereferenced without a test: the check of TYPE has refused unknown types before this runs.
    const bm::TRegProfile profile = *bm::profileOf(t.type);
    if (!bm::hasLog(profile, kind)) {
        std::fprintf(stderr, "battctl: equipment type %d keeps no %s log\n", t.type, std::string(bm::logKindName(kind)).c_str());
        // Exit code 2 sets this case apart from a failed exchange, which gives 1. No session has
        // been opened yet.
        return 2;
    }
    const bm::TLogArea& area = bm::logAreaOf(profile, kind);
    std::optional<std::int32_t> read;
    // Without --points the whole slot counts: a record of 60 words with a header of 6 asks for 54
    // points. For logs that are not of the cell type, read stays empty and --points has no effect.
    if (bm::isCellTypeLog(kind)) read = bm::pointsRead(kind, t.type, points.value_or(area.RecLen - area.HeaderLen));

    Session s(windowOf(kind), toLinkTarget(t), t.commLog);
    bm::LogWalk walk(area, read);
    bm::LogReader reader(s.driver(), walk);
    // The reader's actions are watched only for link errors; how the walk ended comes with the
    // finished signal below.
    QObject::connect(&reader, &bm::LogReader::acted, [&](const bm::Action& a) {
        if (s.isLinkError(a)) s.linkFailed();
    });
    QObject::connect(&reader, &bm::LogReader::finished, [&](bm::LogReader::Result r) {
        switch (r) {
        case bm::LogReader::Result::Complete: s.finish(0); break;
        // An empty log is a success: the user gets a notice, the exit code is 0 and no record is
        // printed.
        case bm::LogReader::Result::Empty:
            bm::showInfo("提示", "无可显示的记录");
            s.finish(0);
            break;
        case bm::LogReader::Result::Error:
            std::fprintf(stderr, "battctl: %s\n", reader.error().c_str());
            s.finish(1);
            break;
        // Any other result ends with code 1 and prints nothing here.
        default: s.finish(1); break;
        }
    });
    reader.start();
    const int rc = s.run();
    if (rc != 0) return rc;
    for (std::size_t k = 0; k < walk.RecWords.size(); ++k) {
        const auto& row = walk.RecWords[k];
        if (!csv) std::cout << (k + 1) << ":";
        // A first record with the words 5 and 6 prints as "1: 5 6", or as "5,6" with --csv, where
        // the record number is left out so that each column is a word.
        for (std::size_t i = 0; i < row.size(); ++i) std::cout << (csv ? (i ? "," : "") : " ") << row[i];
        std::cout << "\n";
    }
    return 0;
}

}  // namespace

void addDeviceCommands(CLI::App& app, int& exitCode)
{
    struct ReadArgs {
        Target t;
        int addr = 0, count = 0;
    };
    // Shared with the callback, because the options write into the struct during parsing, after
    // this function has returned.
    auto r = std::make_shared<ReadArgs>();
    auto* read = app.add_subcommand("read", "read registers: LINK TYPE UNIT GROUP ADDR COUNT; prints one word a line");
    addTarget(read, r->t);
    read->add_option("ADDR", r->addr, "register address")->required()->check(CLI::Range(0, 65535));
    read->add_option("COUNT", r->count, "number of registers (at most 125)")->required()->check(CLI::Range(1, 125));
    read->callback([r, &exitCode] { exitCode = runRead(r->t, r->addr, r->count); });

    struct LogArgs {
        Target t;
        std::string kind;
        // -1 means not given. --points 0 is allowed, so the callback tests for 0 or more and
        // passes none only for the default.
        int points = -1;
        bool csv = false;
    };
    auto l = std::make_shared<LogArgs>();
    auto* log = app.add_subcommand("log", "walk a device log: LINK TYPE UNIT GROUP KIND");
    addTarget(log, l->t);
    log->add_option("KIND", l->kind, "vol, rst, groupvi, tmpr, inter, month, event or alarm")
        ->required()
        ->check(CLI::IsMember({"vol", "rst", "groupvi", "tmpr", "inter", "month", "event", "alarm"}));
    log->add_option("--points", l->points, "measuring points of a cell-type record (default: the whole slot)")
        ->check(CLI::Range(0, 1000));
    log->add_flag("--csv", l->csv, "one line per record, words comma-separated");
    log->callback([l, &exitCode] {
        // The kind is dereferenced without a test, so the IsMember list above must hold only names
        // that logKindFromName knows.
        exitCode = runLog(l->t, *bm::logKindFromName(l->kind),
                          l->points >= 0 ? std::optional<int>(l->points) : std::nullopt, l->csv);
    });
}

}  // namespace battctl
