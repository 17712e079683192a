#pragma once
#include <CLI/CLI.hpp>

namespace battctl {

// battctl history --station N --group G KIND [--json]
void addHistoryCommands(CLI::App& app, int& exitCode);

}  // namespace battctl
