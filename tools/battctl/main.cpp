// battctl: the command-line client of battmon's libraries.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <sstream>

#include "AlarmCommands.h"
#include "ArgChecks.h"
#include "BackupCommands.h"
#include "DeviceCommands.h"
#include "FrameCommands.h"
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
    int exitCode = 0;
    battctl::AddFrameCommands(app, exitCode);
    battctl::AddDeviceCommands(app, exitCode);
    battctl::AddRegistryCommands(app, exitCode);
    battctl::AddPollCommands(app, exitCode);
    battctl::AddRealtimeCommands(app, exitCode);
    battctl::AddHistoryCommands(app, exitCode);
    battctl::AddSecretCommands(app, exitCode);
    battctl::AddTestCommands(app, exitCode);
    battctl::AddBackupCommands(app, exitCode);
    battctl::AddAlarmCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A usage error repeats arguments, and a URL among them may carry a password.
        std::ostringstream out, err;
        app.exit(e, out, err);
        std::cout << battctl::HideUrlSecrets(out.str());
        std::cerr << battctl::HideUrlSecrets(err.str());
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "battctl: " << battctl::HideUrlSecrets(e.what()) << "\n";
        return 1;
    }
    return exitCode;
}
