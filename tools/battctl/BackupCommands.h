#pragma once
namespace CLI {
class App;
}

namespace battctl {
// backup device|params, restore device|params: what the backup windows do, headless.
void addBackupCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
