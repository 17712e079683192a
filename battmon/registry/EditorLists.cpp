/*
 * Supplies the texts of the station editor's type boxes and five-column lists. Both type lists
 * come from the equipment trait rows; the row functions must fill their cells in the order of the
 * matching column headings.
 */
#include "registry/EditorLists.h"

#include "protocol/uConst.h"
#include "registry/RecordStore.h"

namespace bm {

const std::vector<EquipmentTypeItem>& stationEquipmentTypes()
{
    // Built on the first call and shared afterwards. Items hold pointers to the trait texts, not
    // copies.
    static const std::vector<EquipmentTypeItem> items = [] {
        std::vector<EquipmentTypeItem> v;
        for (const EquipmentTraits& t : equipmentTraitRows()) v.push_back({t.stationDialogName, t.type});
        return v;
    }();
    return items;
}

const std::vector<EquipmentTypeItem>& groupEquipmentTypes()
{
    static const std::vector<EquipmentTypeItem> items = [] {
        std::vector<EquipmentTypeItem> v;
        // Skipped types make positions differ from type numbers, so use an item's value, not its
        // index.
        for (const EquipmentTraits& t : equipmentTraitRows())
            if (t.inGroupDialog) v.push_back({t.name, t.type});
        return v;
    }();
    return items;
}

ListRow stationColumns() { return {"站点编号", "站点名称", "IP地址/串口号", "端口号/波特率", "控制单元地址"}; }

ListRow stationRow(const TTSRecord& s)
{
    return {std::to_string(s.TS_ID), stationNameText(s.TS_Name), s.TS_Addr, std::to_string(isSerialLink(s.TS_Addr) ? s.BPS : s.Port),
            std::to_string(s.CTRLM_Addr)};
}

ListRow groupColumns() { return {"电池组编号", "电池组名称", "服务", "蓄电池型号", "蓄电池厂家"}; }

ListRow groupRow(const TBatGroupRecord& g)
{
    return {std::to_string(g.BatGroupID), g.BatGroupName, "蓄电池监测", g.Model, g.Brand};
}

}  // namespace bm
