#pragma once
namespace CLI { class App; }

namespace battctl {
// "poll": the supervision sweep without a screen, on the program root's group file.
void addPollCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
