#pragma once
#include <optional>
#include <string>

namespace battctl {
// One line of standard input without its line end; at a terminal `prompt` on stderr and no echo.
// nullopt when standard input ended before anything was read.
std::optional<std::string> ReadSecretLine(const char* prompt);
// ReadSecretLine("password: "), an ended input read as an empty password.
std::string ReadPasswordLine();
// Reads the password of `user` and logs in; the login's own message goes to stderr.
bool LogInFromStdin(const std::string& user);
}  // namespace battctl
