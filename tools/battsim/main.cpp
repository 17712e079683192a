// battsim: a simulated communication unit with control units and battery groups behind it, answering
// battmon's (and unittool's) requests over UDP and a pseudo-terminal.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "Scenario.h"
#include "SimServer.h"
#include "Station.h"

namespace {

// A connected socket pair: the signal handler writes to [0] and the event loop watches [1].
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // write() is among the few calls POSIX allows in a signal handler; quitting the Qt loop
    // directly from here is not. The byte's value does not matter, only that [1] becomes readable.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
}

// Flushed line by line because stdout is fully buffered when it is a pipe, and a driving program
// waits for these lines.
void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Takes the local date and time fields as they stand, without converting to UTC, because
// ClockSeconds has no time zone: 14:00 on the wall stays 14:00 in the simulation.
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


// A stepped clock moves on by the lines "advance SECONDS" on standard input; whoever drives battsim
// knows the clock has moved once it reads the answer "clock ...".
std::unique_ptr<QSocketNotifier> watchClockSteps(bsim::Station& station, bsim::SimServer& server)
{
    auto notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QSocketNotifier* n = notifier.get();
    // pending keeps an unfinished line from one activation to the next, which is why the lambda is
    // mutable. station and server are held by reference and must outlive the notifier.
    QObject::connect(n, &QSocketNotifier::activated, n, [n, &station, &server, pending = std::string()]() mutable {
        char buf[512];
        const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        if (got <= 0) {
            // At end of input the descriptor stays readable, so the notifier would fire without
            // pause if left on. An interrupted read is simply tried again at the next activation.
            if (got == 0 || errno != EINTR) n->setEnabled(false);  // nobody steps it any more
            return;
        }
        pending.append(buf, static_cast<std::size_t>(got));
        // One read may bring several lines or part of one; each complete line is handled and
        // erased together with its newline.
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
            const std::string line = pending.substr(0, eol);
            if (const auto seconds = bsim::parseAdvance(line)) {
                station.advanceClock(*seconds);
                // Asked after the step, so the answer already shows the new time.
                say("clock " + bsim::clockText(server.clockNow()));
            } else {
                std::cerr << "battsim: standard input: not \"advance SECONDS\": " << line << "\n";
            }
        }
        // Only an unfinished line is left at this point; the limit keeps input without a newline
        // from growing the buffer for ever.
        if (pending.size() > 4096) {
            std::cerr << "battsim: standard input: a line of over 4096 bytes ignored\n";
            pending.clear();
        }
    });
    return notifier;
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
    bool stepClock = false;
    // 0 stands for "not given"; the option's range starts at 0.001, so it cannot be typed.
    double timeScale = 0;
    int baud = 0;
    cli.add_option("--scenario", scenarioFile, "scenario file (README.md, section battsim)")->check(CLI::ExistingFile);
    cli.add_option("--udp", udpArgs, "answer on HOST:PORT (repeatable; port 0 picks a free port)");
    cli.add_flag("--serial", serial, "answer on a new pseudo-terminal");
    cli.add_option("--baud", baud, "pace the pseudo-terminal's replies as a serial line of this speed")
        ->check(CLI::Range(50, 4000000));
    cli.add_flag("--log", logExchanges, "print every request and reply on stderr");
    auto* scale =
        cli.add_option("--time-scale", timeScale, "simulated seconds per real second")->check(CLI::Range(0.001, 10000.0));
    cli.add_flag("--step-clock", stepClock,
                 "the simulated clock stands still; a line \"advance SECONDS\" on standard input moves it on "
                 "(answered \"clock YYYY-MM-DD HH:MM:SS\")")
        ->excludes(scale);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp derives from ParseError, so it has to be caught first for help to end with
        // success rather than with 2.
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
        // Endpoints from the command line replace those of the scenario file; they are not added
        // to them.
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
    // Overrides a scale from the scenario file too; at 0, simulated time moves only through
    // advanceClock.
    if (stepClock) scenario.timeScale = 0;
    if (scenario.groups.empty()) scenario.groups = bsim::defaultGroups();
    // The default endpoint is added only when nothing else was asked for, so --serial with no UDP
    // endpoint set runs without UDP.
    if (scenario.udp.empty() && !scenario.serial) scenario.udp.push_back(bsim::parseEndpoint(bsim::kDefaultUdp));

    // SIGTERM and SIGINT end the event loop through a socket, so the handler does nothing unsafe.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("battsim: socketpair");
        return 1;
    }
    // Set up before the handlers below are installed, so the first signal already finds the socket
    // and its watcher in place.
    QSocketNotifier quitNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    // Declared before the server, which keeps a reference to it and so must be destroyed first.
    bsim::Station station(scenario, scenario.clock.value_or(localNow()));
    bsim::SimServer server(station, logExchanges);
    server.setBaud(baud);
    try {
        // Prints the address as bound, which is how a caller that gave port 0 learns the real
        // port.
        for (const auto& e : scenario.udp) say("udp " + server.addUdp(e));
        if (scenario.serial) say("serial " + server.openSerial());
    } catch (const std::exception& e) {
        std::cerr << "battsim: " << e.what() << "\n";
        return 1;
    }

    // Declared after station and server so that it is destroyed before them, as its callback
    // refers to both.
    std::unique_ptr<QSocketNotifier> steps;
    if (stepClock) steps = watchClockSteps(station, server);

    // Comes after every "udp" and "serial" line, so a program that waits for it has all the
    // addresses and can start sending.
    say("ready");
    return app.exec();
}
