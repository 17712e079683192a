#pragma once
namespace CLI { class App; }

namespace battctl {
// "frame read|write", "crc" and "check": the frame helpers on the command line.
void addFrameCommands(CLI::App& app, int& exitCode);
}  // namespace battctl
