#pragma once
// What the station editor's list and type boxes show.
#include <array>
#include <string>
#include <vector>

#include "registry/Records.h"

namespace bm {

struct EquipmentTypeItem {
    const char* text;
    int value;
};
// The station dialog's type box: every type (EquipmentTraits::stationDialogName).
const std::vector<EquipmentTypeItem>& stationEquipmentTypes();
// The group dialog's (read-only) type box: the types with EquipmentTraits::inGroupDialog, under
// their names (type 5 reads "Q7N_380_New" there, and type 10 is missing).
const std::vector<EquipmentTypeItem>& groupEquipmentTypes();

using ListRow = std::array<std::string, 5>;
inline constexpr const char* kStationRootText = "站点名称";

// Root selected: the stations; the fourth column is the baud rate of a serial link, else the UDP port.
ListRow stationColumns();
ListRow stationRow(const TTSRecord& s);
// A station selected: its groups.
ListRow groupColumns();
ListRow groupRow(const TBatGroupRecord& g);

}  // namespace bm
