#pragma once
namespace CLI { class App; }

namespace battctl {
// "test resistance|capacity": starts a battery test of a registered group, as the test windows do.
void addTestCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
