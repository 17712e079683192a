#pragma once
namespace CLI { class App; }

namespace battctl {
// "realtime": one real-time reading of a registered group, as the real-time window reads it.
void addRealtimeCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
