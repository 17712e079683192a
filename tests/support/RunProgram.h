#pragma once
// Runs one of the built programs and collects what it printed.
#include <string>
#include <vector>

namespace bmtest {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// program is a name in binDir() (e.g. "battctl"); stdinText is written and closed.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinText = {}, int timeoutMs = 60000);

}  // namespace bmtest
