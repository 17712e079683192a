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

inline fx::Station taggedStation(char tag, std::int32_t id = 1)
{
    return fx::Station{id, std::string("S") + tag, "10.0.0.1", 4002, 9600, 1, 0};
}

inline std::string stationRecordFile(char tag) { return fx::stationBytes(taggedStation(tag)) + fx::stationBytes(taggedStation(tag, 2)); }

inline std::string groupRecordFile(char tag)
{
    fx::Group g;
    g.name = std::string("G") + tag;
    return fx::groupBytes(taggedStation(tag), g);
}

// An administrator and an operator (entries in clear, as older files hold them); without
// `administrator` two operators.
inline std::string userRecordFile(char tag, bool administrator = true)
{
    return fx::userBytes(std::string("a") + tag, "pw", administrator ? 1 : 0) + fx::userBytes(std::string("o") + tag, "pw", 0);
}

inline void writeParameterFiles(const std::filesystem::path& dir, char tag)
{
    writeFileBytes(dir / "TSFileData.dat", stationRecordFile(tag));
    writeFileBytes(dir / "BatteryGroupFileData.dat", groupRecordFile(tag));
    writeFileBytes(dir / "UserFileData.dat", userRecordFile(tag));
}

// The three files of a folder, one after the other, to see that none of them changed.
inline std::string parameterFilesIn(const std::filesystem::path& dir)
{
    std::string all;
    for (const char* name : kParameterFileNames) all += std::string(name) + ":" + readFileBytes(dir / name) + "\n";
    return all;
}

inline std::string garbage(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

}  // namespace bmtest
