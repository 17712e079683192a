#pragma once
// Parameter files as a registry holds them (built from the documented offsets), told apart by a
// tag in their names, and garbage of a plausible size.
#include <filesystem>
#include <random>
#include <string>

#include "registry/Fixtures.h"
#include "support/TempRoot.h"

namespace bmtest {

inline const char* const kParameterFileNames[] = {"TSFileData.dat", "BatteryGroupFileData.dat", "UserFileData.dat"};

inline fx::Station TaggedStation(char tag, std::int32_t id = 1)
{
    return fx::Station{id, std::string("S") + tag, "10.0.0.1", 4002, 9600, 1, 0};
}

inline std::string StationFile(char tag) { return fx::StationBytes(TaggedStation(tag)) + fx::StationBytes(TaggedStation(tag, 2)); }

inline std::string GroupFile(char tag)
{
    fx::Group g;
    g.name = std::string("G") + tag;
    return fx::GroupBytes(TaggedStation(tag), g);
}

// An administrator and an operator (entries in clear, as older files hold them); without
// `administrator` two operators.
inline std::string UserFile(char tag, bool administrator = true)
{
    return fx::UserBytes(std::string("a") + tag, "pw", administrator ? 1 : 0) + fx::UserBytes(std::string("o") + tag, "pw", 0);
}

inline void WriteParameterFiles(const std::filesystem::path& dir, char tag)
{
    WriteFileBytes(dir / "TSFileData.dat", StationFile(tag));
    WriteFileBytes(dir / "BatteryGroupFileData.dat", GroupFile(tag));
    WriteFileBytes(dir / "UserFileData.dat", UserFile(tag));
}

// The three files of a folder, one after the other, to see that none of them changed.
inline std::string ParameterFilesIn(const std::filesystem::path& dir)
{
    std::string all;
    for (const char* name : kParameterFileNames) all += std::string(name) + ":" + ReadFileBytes(dir / name) + "\n";
    return all;
}

inline std::string Garbage(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

}  // namespace bmtest
