/*
 * Reads the sweep's switches from an ini file; the struct's own initial value is handed over as
 * the fallback for each.
 */
#include "supervision/SweepSettings.h"

#include "platform/Ini.h"
#include "platform/ProgramRoot.h"

namespace bm {

SweepSettings SweepSettings::load(const std::filesystem::path& file)
{
    const auto ini = IniFile::load(file);
    SweepSettings s;
    s.parallel = ini.readBool("Sweep", "parallel", s.parallel);
    return s;
}

SweepSettings SweepSettings::load() { return load(programRoot() / kSweepConfigFile); }

}  // namespace bm
