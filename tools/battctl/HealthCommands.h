#pragma once
namespace CLI {
class App;
}

namespace battctl {
// health [--station N] [--group G] [--cells] [--json]: every group (or cell) judged against its own
// history in History.db, weakest first; health baseline: an administrator sets a baseline date.
void addHealthCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
