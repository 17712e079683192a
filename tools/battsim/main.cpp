// battsim: a simulated communication unit with control units and battery groups behind it, answering
// battmon's (and unittool's) requests over UDP and a pseudo-terminal.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "Scenario.h"
#include "SimServer.h"
#include "Station.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
}

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bsim::ClockSeconds localNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    bsim::Stamp s;
    s.year = now.date().year();
    s.month = now.date().month();
    s.day = now.date().day();
    s.hour = now.time().hour();
    s.minute = now.time().minute();
    s.second = now.time().second();
    return bsim::fromStamp(s);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CLI::App cli{"battsim - simulated communication unit for battmon"};
    std::string scenarioFile;
    std::vector<std::string> udpArgs;
    bool serial = false;
    bool logExchanges = false;
    double timeScale = 0;
    int baud = 0;
    cli.add_option("--scenario", scenarioFile, "scenario file (README.md, section battsim)")->check(CLI::ExistingFile);
    cli.add_option("--udp", udpArgs, "answer on HOST:PORT (repeatable; port 0 picks a free port)");
    cli.add_flag("--serial", serial, "answer on a new pseudo-terminal");
    cli.add_option("--baud", baud, "pace the pseudo-terminal's replies as a serial line of this speed")
        ->check(CLI::Range(50, 4000000));
    cli.add_flag("--log", logExchanges, "print every request and reply on stderr");
    cli.add_option("--time-scale", timeScale, "simulated seconds per real second")->check(CLI::Range(0.001, 10000.0));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        cli.exit(e);
        return 2;
    }

    bsim::Scenario scenario;
    try {
        if (!scenarioFile.empty()) {
            std::ifstream in(scenarioFile, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (!in) throw bsim::ScenarioError("cannot read the file");
            scenario = bsim::parseScenario(text.str());
        }
        if (!udpArgs.empty()) {
            scenario.udp.clear();
            for (const auto& u : udpArgs) scenario.udp.push_back(bsim::parseEndpoint(u));
        }
    } catch (const bsim::ScenarioError& e) {
        std::cerr << "battsim: " << (scenarioFile.empty() ? std::string("--udp") : scenarioFile) << ": " << e.what() << "\n";
        return 2;
    }
    if (serial) scenario.serial = true;
    if (timeScale > 0) scenario.timeScale = timeScale;
    if (scenario.groups.empty()) scenario.groups = bsim::defaultGroups();
    if (scenario.udp.empty() && !scenario.serial) scenario.udp.push_back(bsim::parseEndpoint(bsim::kDefaultUdp));

    // SIGTERM and SIGINT end the event loop through a socket, so the handler does nothing unsafe.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("battsim: socketpair");
        return 1;
    }
    QSocketNotifier quitNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    bsim::Station station(scenario, scenario.clock.value_or(localNow()));
    bsim::SimServer server(station, logExchanges);
    server.setBaud(baud);
    try {
        for (const auto& e : scenario.udp) say("udp " + server.addUdp(e));
        if (scenario.serial) say("serial " + server.openSerial());
    } catch (const std::exception& e) {
        std::cerr << "battsim: " << e.what() << "\n";
        return 1;
    }

    say("ready");
    return app.exec();
}
