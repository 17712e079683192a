#pragma once
namespace CLI { class App; }

namespace battctl {
// "user", "station", "group" and "title": setting up a site's registry from a script.
void addRegistryCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
