// The registry commands call the same operations as the editor windows, with the dialogs'
// defaults for what the command line does not name. A refused check prints the window's
// message on stderr and exits 1; a failure prints the operation's prefix and the cause.
#include "RegistryCommands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "ArgChecks.h"
#include "PasswordInput.h"
#include "platform/Dialogs.h"
#include "protocol/uConst.h"
#include "registry/Conversions.h"
#include "registry/RecordStore.h"
#include "registry/UserStore.h"
#include "Printable.h"

namespace battctl {
namespace {

// Message boxes become lines on stderr; questions get No.
void useStderrDialogs()
{
    // Static because setDialogs keeps being handed this address while commands run after the
    // function has returned. The object is built on the first call, and a later call passes the
    // same one again.
    static bm::StderrDialogs d(bm::StderrDialogs::Lines::TextOnly);
    bm::setDialogs(&d);
}

// Anything but Done becomes 1, so a script cannot tell a refused check from a failed operation by
// the exit code; the text on stderr tells them apart.
int exitOf(bm::OpResult r) { return r == bm::OpResult::Done ? 0 : 1; }

// The editor window opens its files before any operation; on the command line a failure there
// (a read-only Data folder) is that operation's failure, told with its own message and the cause.
bool openEditorFilesFor(const bm::RecordStore& store, const char* failurePrefix)
{
    try {
        store.openEditorFiles();
        return true;
    } catch (const std::exception& e) {
        // The prefix and the cause are joined without a separator, so any punctuation or space
        // between them has to be part of the prefix constant.
        bm::showError(bm::kErrorCaption, std::string(failurePrefix) + e.what());
        return false;
    }
}

// Runs a command body; file errors outside the operations (lists, creating files) exit 1.
template <typename F>
void guarded(int& exitCode, F body)
{
    // The dialogs have to be redirected before the body runs, since the checks and operations
    // inside it report through them.
    useStderrDialogs();
    try {
        // The assignment happens only when the body returns normally. If it throws a
        // std::exception, exitCode is set in the handler instead, so a command leaves a definite
        // result on either path.
        exitCode = body();
    } catch (const std::exception& e) {
        std::cerr << "battctl: " << e.what() << "\n";
        exitCode = 1;
    }
}

std::string tab() { return "\t"; }

// Registers "user add" and "user list". Nothing is executed here: the options are bound to storage
// and the work sits in callbacks that CLI11 runs during parsing.
void addUserCommands(CLI::App& app, int& exitCode)
{
    auto* user = app.add_subcommand("user", "users of battmon")->require_subcommand(1);

    struct AddArgs {
        std::string name;
        bool admin = false, op = false;
    };
    // CLI11 keeps references to these fields and fills them after this function has returned. The
    // callback's copy of the shared pointer keeps them alive until then; a plain local would leave
    // the options dangling. The other commands hold their arguments the same way.
    auto a = std::make_shared<AddArgs>();
    auto* add = user->add_subcommand("add", "add a user; password and confirmation are read from stdin, one per line");
    add->add_option("NAME", a->name, "user name")->required();
    auto* role = add->add_option_group("role", "--admin or --operator");
    role->add_flag("--admin", a->admin, "administrator");
    role->add_flag("--operator", a->op, "operator");
    // Exactly one of the two flags must be given. The callback relies on this when it reads "not
    // admin" as operator.
    role->require_option(1);
    add->callback([a, &exitCode] {
        guarded(exitCode, [&] {
            std::string password;
            std::string confirmation;
            // The order matters to scripts: the first input line is the password, the second its
            // confirmation. Both are consumed before the user file is opened, so a failure to open
            // it shows up only after the input has been read.
            readSecretLine("Password: ", password);
            readSecretLine("Confirm password: ", confirmation);
            const bm::UserStore users;
            users.openUserFile();
            const auto r = users.AddUser(a->name, password, confirmation, a->admin ? "管理员" : "操作员");
            return r == bm::UserOpResult::Done ? 0 : 1;
        });
    });

    user->add_subcommand("list", "NAME<TAB>type, one user a line")->callback([&exitCode] {
        guarded(exitCode, [] {
            for (const auto& u : bm::UserStore().ListUsers()) std::cout << printable(u.UserName) << tab() << bm::userTypeText(u.UserType) << "\n";
            return 0;
        });
    });
}

// Registers "station add", "station list" and "station delete". Adding runs in stages: CLI11
// validates single options, checkStationComplete judges the assembled input, and then the store is
// opened and written.
void addStationCommands(CLI::App& app, int& exitCode)
{
    auto* station = app.add_subcommand("station", "stations")->require_subcommand(1);

    struct AddArgs {
        // All fields but the type stay text and reach StationInput as typed, so judging them is
        // left to the station check and the store. The initial values are the defaults the help
        // texts name.
        std::string id, name, com, baud = "19200", ip, port = "4002", unit;
        int type = 0;
    };
    auto a = std::make_shared<AddArgs>();
    auto* add = station->add_subcommand("add", "add a station");
    add->add_option("--id", a->id, "station number (TS_ID)")->required();
    add->add_option("--name", a->name, "station name")->required();
    auto* link = add->add_option_group("link", "--com PORT or --ip IP");
    link->add_option("--com", a->com, "serial port name, e.g. COM3");
    // The validator returns an empty string for an acceptable address. Any other text becomes a
    // usage error during parsing, so the callback does not run.
    link->add_option("--ip", a->ip, "IP address (leading zeros decimal) or host name of the communication unit")
        ->check([](const std::string& v) { return stationAddressProblem(v); });
    // Exactly one link option is accepted, which lets the callback derive the link type from
    // whether --com has a value.
    link->require_option(1);
    add->add_option("--baud", a->baud, "baud rate (default 19200)");
    add->add_option("--port", a->port, "UDP port (default 4002)");
    add->add_option("--unit", a->unit, "control-unit address (CTRLM_Addr)")->required();
    add->add_option("--type", a->type, "equipment type: 0, 1, 2, 3, 5, 6 or 10")
        ->required()
        ->check([](const std::string& v) {
            // The comparison is on text, not on the number: "5" matches, while "05" is refused
            // although it would convert to 5.
            for (int t : bm::kEquipmentTypes)
                if (v == std::to_string(t)) return std::string();
            return std::string("TYPE must be one of 0, 1, 2, 3, 5, 6, 10");
        });
    add->callback([a, &exitCode] {
        guarded(exitCode, [&] {
            bm::StationInput in;
            in.TS_ID = a->id;
            in.TS_Name = a->name;
            // The field of the link not chosen still gets a filler value. With --com COM3, serial
            // is true, COM is COM3 and IP holds its default; with --ip, COM holds COM1 instead.
            in.serial = !a->com.empty();
            in.COM = in.serial ? a->com : "COM1";
            in.BPS = a->baud;
            in.IP = in.serial ? "192.168.1.100" : a->ip;
            in.Port = a->port;
            in.CTRLM_Addr = a->unit;
            in.EquiType = a->type;
            // The input is checked before the store is constructed, so an incomplete station is
            // refused without opening the editor files.
            if (!bm::checkStationComplete(in)) return 1;
            const bm::RecordStore store;
            if (!openEditorFilesFor(store, bm::kAddStationFailure)) return 1;
            return exitOf(store.AddStation(in));
        });
    });

    station->add_subcommand("list", "TS_ID, TS_Name, TS_Addr, Port, BPS, CTRLM_Addr, EquiType; tab-separated")
        ->callback([&exitCode] {
            guarded(exitCode, [] {
                // The column order is what scripts parse and has to agree with the help text
                // above. The braces around EquiType make it print as a number even if the field is
                // a character-sized integer, and they refuse a type that would narrow to int.
                for (const auto& s : bm::RecordStore().ListStations())
                    std::cout << s.TS_ID << tab() << printable(s.TS_Name) << tab() << printable(s.TS_Addr) << tab() << s.Port << tab() << s.BPS
                              << tab() << s.CTRLM_Addr << tab() << int{s.EquiType} << "\n";
                return 0;
            });
        });

    auto name = std::make_shared<std::string>();
    auto* del = station->add_subcommand("delete", "delete a station and all its groups");
    del->add_option("NAME", *name, "station name")->required();
    del->callback([name, &exitCode] {
        guarded(exitCode, [&] {
            const bm::RecordStore store;
            // The lookup gives an unknown name its own message and exit 1 before DeleteStation is
            // called. The name is used exactly as typed, without trimming.
            if (!store.FindStationId(*name)) {
                std::cerr << "battctl: no station named \"" << *name << "\"\n";
                return 1;
            }
            return exitOf(store.DeleteStation(*name));
        });
    });
}

// Registers "group add" and "group list". Adding needs an existing station, because the group's
// input carries the station's name as well as its number.
void addGroupCommands(CLI::App& app, int& exitCode)
{
    auto* group = app.add_subcommand("group", "battery groups")->require_subcommand(1);

    struct AddArgs {
        // The station number is an integer here because it serves as the lookup key; it is turned
        // back into text for GroupInput. The other numeric fields stay text, as for stations.
        std::int32_t station = 0;
        std::string id, name, cells, temps = "0", tiebars = "0", rcaps = "0", cap = "0", brand, model, date,
                                        remark = "无";
    };
    auto a = std::make_shared<AddArgs>();
    auto* add = group->add_subcommand("add", "add a battery group to a station");
    add->add_option("--station", a->station, "station number (TS_ID)")->required()->check(stationNumber());
    add->add_option("--id", a->id, "group number within the station")->required();
    add->add_option("--name", a->name, "group name")->required();
    add->add_option("--cells", a->cells, "number of cells")->required();
    add->add_option("--temps", a->temps, "cell temperature points (default 0)");
    add->add_option("--tiebars", a->tiebars, "tie-bar resistance points (default 0)");
    add->add_option("--rcaps", a->rcaps, "remaining-capacity values (default 0)");
    add->add_option("--cap", a->cap, "rated capacity in Ah (default 0)");
    add->add_option("--brand", a->brand, "battery maker");
    add->add_option("--model", a->model, "battery model");
    // The date is parsed here just to validate it, turning an exception into the validator's
    // message, so a bad date is a usage error. The result is dropped and the callback parses the
    // text again.
    add->add_option("--date", a->date, "in-service date YYYY-MM-DD (default today)")->check([](const std::string& v) {
        try {
            bm::parseDateText(v);
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    add->add_option("--remark", a->remark, "remark (default 无)");
    add->callback([a, &exitCode] {
        guarded(exitCode, [&] {
            const bm::RecordStore store;
            if (!openEditorFilesFor(store, bm::kAddGroupFailure)) return 1;
            // The store supplies the station name that goes into the input below, so this lookup
            // has to precede filling and checking it. An unknown number ends the command with
            // nothing added.
            const auto station = store.GetStation(a->station);
            if (!station) {
                std::cerr << "battctl: no station numbered " << a->station << "\n";
                return 1;
            }
            bm::GroupInput in;
            in.TS_ID = std::to_string(a->station);
            in.TS_Name = station->TS_Name;
            in.BatGroupID = a->id;
            in.BatGroupName = a->name;
            in.Brand = a->brand;
            in.Model = a->model;
            in.BatCount = a->cells;
            in.BatTemperatureCount = a->temps;
            in.TieBarRSTCount = a->tiebars;
            in.RCapCount = a->rcaps;
            in.BatCap = a->cap;
            // An empty text means the option was left out, and today's date in the local time zone
            // is used. tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 11 becomes month
            // 12.
            if (a->date.empty()) {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                in.GoUseDate = bm::dayNumberOf({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
            } else {
                in.GoUseDate = bm::dayNumberOf(bm::parseDateText(a->date));
            }
            // The remark is split at newlines: "a\nb" gives two lines, an empty remark gives none,
            // and a final newline adds no empty line.
            std::string line;
            std::istringstream remark(a->remark);
            while (std::getline(remark, line)) in.RemarkLines.push_back(line);
            // The check comes after every field is filled, and a refusal returns before AddGroup.
            if (!bm::checkGroupComplete(in, true, false)) return 1;
            return exitOf(store.AddGroup(in));
        });
    });

    auto only = std::make_shared<std::int32_t>(0);
    auto* list = group->add_subcommand(
        "list",
        "TS_ID, BatGroupID, TS_Name, BatGroupName, BatCount, BatTemperatureCount, TieBarRSTCount, RCapCount, BatCap, "
        "Brand, Model, GoUseDate; tab-separated");
    // The option pointer is kept because its count tells whether --station was given; the value 0
    // in the variable alone would not. CLI11 owns the option, so the pointer stays valid as long
    // as the app does.
    auto* stationOpt = list->add_option("--station", *only, "only the groups of this station")->check(stationNumber());
    list->callback([only, stationOpt, &exitCode] {
        guarded(exitCode, [&] {
            const bm::RecordStore store;
            const auto groups = stationOpt->count() ? store.ListGroups(*only) : store.listAllGroups();
            // As with stations, the column order must match the help text. GoUseDate is held as a
            // day number and is converted to a date before printing.
            for (const auto& g : groups)
                std::cout << g.TS_ID << tab() << g.BatGroupID << tab() << printable(g.TS_Name) << tab()
                          << printable(g.BatGroupName) << tab()
                          << g.BatCount << tab() << g.BatTemperatureCount << tab() << g.TieBarRSTCount << tab()
                          << g.RCapCount << tab() << bm::floatToText(g.BatCap) << tab() << printable(g.Brand) << tab() << printable(g.Model)
                          << tab() << bm::dateText(bm::dateOfDayNumber(g.GoUseDate)) << "\n";
            return 0;
        });
    });
}

// Registers "title set" and "title show"; only setting opens the editor files.
void addTitleCommands(CLI::App& app, int& exitCode)
{
    auto* title = app.add_subcommand("title", "the installation title")->require_subcommand(1);
    auto text = std::make_shared<std::string>();
    auto* set = title->add_subcommand("set", "set the title");
    set->add_option("TEXT", *text, "title")->required();
    set->callback([text, &exitCode] {
        guarded(exitCode, [&] {
            // Trimming serves the emptiness test alone: a title of blanks is refused before the
            // store is opened, while an accepted one is passed on with its surrounding blanks.
            if (bm::trim(*text).empty()) {
                bm::showInfo(bm::kPromptCaption, "标题不能为空。");
                return 1;
            }
            const bm::RecordStore store;
            if (!openEditorFilesFor(store, bm::kWriteTitleFailure)) return 1;
            return store.WriteTitle(*text) ? 0 : 1;
        });
    });
    title->add_subcommand("show", "print the title")->callback([&exitCode] {
        guarded(exitCode, [] {
            std::cout << printable(bm::RecordStore().ReadTitle()) << "\n";
            return 0;
        });
    });
}

}  // namespace

// The callbacks registered here hold a reference to exitCode, so the caller's variable has to
// outlive the parse call that runs them.
void addRegistryCommands(CLI::App& app, int& exitCode)
{
    addUserCommands(app, exitCode);
    addStationCommands(app, exitCode);
    addGroupCommands(app, exitCode);
    addTitleCommands(app, exitCode);
}

}  // namespace battctl
