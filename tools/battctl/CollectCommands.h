#pragma once
namespace CLI {
class App;
}

namespace battctl {
// collect status [--json]: how the collection of each group's logs went (History.db);
// collect prune: the retention pass of Collect.ini.
void addCollectCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
