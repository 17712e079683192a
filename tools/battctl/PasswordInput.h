#pragma once
#include <string>

namespace battctl {
// One line of standard input into `out` (read in place, so a secret has no copies to wipe), without
// its line end; at a terminal `prompt` on stderr and no echo. False when the input had ended.
bool readSecretLine(const char* prompt, std::string& out);
// readSecretLine("password: "), an ended input read as an empty password.
std::string readPasswordLine();
// Reads the password of `user` and logs in; the login's own message goes to stderr.
bool logInFromStdin(const std::string& user);
}  // namespace battctl
