#pragma once
// The sweep's own settings, section [Sweep] of "battmon.ini" in the program root:
//   parallel = 1   every link target (a UDP station's address and port, a serial port) is asked
//                  at the same time, one conversation each; 0 keeps the strictly sequential sweep
//                  (one group after the other over every link) for sites that need it.
// A missing file or key gives the defaults.
#include <filesystem>

namespace bm {

inline constexpr const char* kSweepConfigFile = "battmon.ini";

struct SweepSettings {
    bool parallel = true;

    static SweepSettings load(const std::filesystem::path& file);
    // "battmon.ini" of the program root.
    static SweepSettings load();
};

}  // namespace bm
