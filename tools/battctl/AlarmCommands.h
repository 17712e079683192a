#pragma once
namespace CLI {
class App;
}

namespace battctl {
// alarms [--from] [--to] [--station] [--unacked] [--json]; alarms ack ID... --as USER [--note]:
// the alarm journal, listed and acknowledged.
void addAlarmCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
