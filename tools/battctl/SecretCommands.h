#pragma once
namespace CLI { class App; }

namespace battctl {
// "secret protect": seals a password read on standard input for the settings files.
void addSecretCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
