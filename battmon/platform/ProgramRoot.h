#pragma once
#include <filesystem>

namespace bm {

// The folder that holds "Data", the INI files and "Log": $BATTMON_HOME when set, otherwise
// the folder of the running program.
std::filesystem::path ProgramRoot();
std::filesystem::path DataDir();  // ProgramRoot()/"Data"
std::filesystem::path LogDir();   // ProgramRoot()/"Log"
// The folder of the running program itself (where battmon finds unittool).
std::filesystem::path ProgramDir();

}  // namespace bm
