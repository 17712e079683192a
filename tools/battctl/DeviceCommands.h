#pragma once
namespace CLI { class App; }

namespace battctl {
// "read" and "log": register reads and log walks through the exchange cycle over UDP or serial.
void addDeviceCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
