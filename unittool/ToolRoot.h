#pragma once
#include <filesystem>

namespace ut {

// The folder that holds the catalogue: $BATTMON_HOME when set, else the program's own folder.
std::filesystem::path toolRoot();

}  // namespace ut
