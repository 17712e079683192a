/*
 * Reads a single line from standard input, with echo off when it is a terminal, and uses it as the
 * password of a login.
 */
#include "PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "platform/Dialogs.h"
#include "registry/UserStore.h"

namespace battctl {

bool readSecretLine(const char* prompt, std::string& out)
{
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    // Echo is changed only if the current settings could be read, because those are what gets
    // restored after the read.
    const bool quiet = tty && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) std::cerr << prompt << std::flush;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &noEcho);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, out));
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (tty) std::cerr << "\n";
    // Input piped with CRLF line ends leaves a carriage return, which would otherwise count as
    // part of the password.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return got || !out.empty();
}

std::string readPasswordLine()
{
    std::string line;
    readSecretLine("password: ", line);
    return line;
}

bool logInFromStdin(const std::string& user)
{
    const std::string password = readPasswordLine();
    bm::StderrDialogs dialogs(bm::StderrDialogs::Lines::TextOnly);
    // The dialogs must be in place before Login so that its message reaches stderr.
    bm::ScopedDialogs scope(dialogs);
    return bm::UserStore().Login(user, password) == bm::LoginResult::LoggedIn;
}

}  // namespace battctl
