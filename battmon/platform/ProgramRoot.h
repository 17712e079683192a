#pragma once
#include <filesystem>

namespace bm {

// The folder that holds "Data", the INI files and "Log": $BATTMON_HOME when set, otherwise
// the folder of the running program.
std::filesystem::path programRoot();
std::filesystem::path dataDirPath();  // programRoot()/"Data"
std::filesystem::path logDir();   // programRoot()/"Log"
// The folder of the running program itself (where battmon finds unittool).
std::filesystem::path programDir();

}  // namespace bm
