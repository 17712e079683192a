#include "PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "platform/Dialogs.h"
#include "registry/UserStore.h"

namespace battctl {

std::optional<std::string> ReadSecretLine(const char* prompt)
{
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    const bool quiet = tty && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) std::cerr << prompt << std::flush;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &noEcho);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (tty) std::cerr << "\n";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!got && line.empty()) return std::nullopt;
    return line;
}

std::string ReadPasswordLine() { return ReadSecretLine("password: ").value_or(std::string()); }

bool LogInFromStdin(const std::string& user)
{
    const std::string password = ReadPasswordLine();
    bm::StderrDialogs dialogs(bm::StderrDialogs::Lines::TextOnly);
    bm::ScopedDialogs scope(dialogs);
    return bm::UserStore().Login(user, password) == bm::LoginResult::LoggedIn;
}

}  // namespace battctl
