#include "SecretCommands.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "alerts/SecretBox.h"

namespace battctl {
namespace {

// One line from standard input; typed at a terminal it is not echoed.
bool ReadPassword(std::string& out)
{
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::cerr << "password: " << std::flush;
    }
    const bool got = static_cast<bool>(std::getline(std::cin, out));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return got || !out.empty();
}

}  // namespace

void AddSecretCommands(CLI::App& app, int& exitCode)
{
    auto* secret = app.add_subcommand("secret", "passwords kept in the settings files")->require_subcommand(1);
    auto* protect = secret->add_subcommand(
        "protect", "read a password on standard input and print the sealed value to put under \"psd\" in SMTPConfig.ini");
    protect->callback([&exitCode] {
        std::string password;
        if (!ReadPassword(password) || password.empty()) {
            std::cerr << "battctl: no password on standard input\n";
            exitCode = 2;
            return;
        }
        try {
            std::cout << bm::SealSecret(password, bm::SecretKeyPath()) << "\n";
        } catch (const bm::SecretError& e) {
            std::cerr << "battctl: " << e.what() << "\n";
            exitCode = 1;
        }
        bm::WipeSecret(password);
    });
}

}  // namespace battctl
