// battctl: the command-line client of battmon's libraries.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <sstream>

#include "AlarmCommands.h"
#include "ArgChecks.h"
#include "BackupCommands.h"
#include "CollectCommands.h"
#include "DeviceCommands.h"
#include "FrameCommands.h"
#include "HealthCommands.h"
#include "HistoryCommands.h"
#include "PollCommands.h"
#include "RealtimeCommands.h"
#include "RegistryCommands.h"
#include "SecretCommands.h"
#include "TestCommands.h"

int main(int argc, char** argv)
{
    CLI::App app{"battctl - battery supervision command-line client"};
    app.require_subcommand(1);
    // The commands store their result here by reference while parse runs. It stays 0 if none of
    // them reports a problem.
    int exitCode = 0;
    battctl::addFrameCommands(app, exitCode);
    battctl::addDeviceCommands(app, exitCode);
    battctl::addRegistryCommands(app, exitCode);
    battctl::addPollCommands(app, exitCode);
    battctl::addRealtimeCommands(app, exitCode);
    battctl::addHistoryCommands(app, exitCode);
    battctl::addSecretCommands(app, exitCode);
    battctl::addTestCommands(app, exitCode);
    battctl::addBackupCommands(app, exitCode);
    battctl::addAlarmCommands(app, exitCode);
    battctl::addCollectCommands(app, exitCode);
    battctl::addHealthCommands(app, exitCode);
    try {
        // Parsing also runs the chosen command's callback, so exceptions that a command lets
        // escape arrive at the handlers below too.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Both help types derive from ParseError in CLI11. Their handlers must come first, or a
        // request for help would end as a usage error with exit code 2.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A usage error repeats arguments, and a URL among them may carry a password.
        std::ostringstream out, err;
        // CLI11 writes into the string streams so the text can be filtered before it is shown. Its
        // own return code is dropped in favour of 2.
        app.exit(e, out, err);
        std::cout << battctl::hideUrlSecrets(out.str());
        std::cerr << battctl::hideUrlSecrets(err.str());
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "battctl: " << battctl::hideUrlSecrets(e.what()) << "\n";
        return 1;
    }
    return exitCode;
}
