#pragma once
#include <string>

namespace battctl {
// One line of standard input without its line end; at a terminal, without echo.
std::string ReadPasswordLine();
}  // namespace battctl
