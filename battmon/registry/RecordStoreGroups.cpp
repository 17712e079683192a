// The battery-group operations of RecordStore.
#include <string>

#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "registry/Conversions.h"
#include "registry/RecordStore.h"

namespace bm {
namespace {

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// The group's own fields from the dialog, in the order the dialog lists them.
void SetGroupFields(TBatGroupRecord& r, const GroupInput& in)
{
    r.BatGroupID = TextToInt(Trim(in.BatGroupID));
    r.BatGroupName = FieldText(in.BatGroupName, kGroupNameCap);
    r.Brand = FieldText(in.Brand, kBrandCap);
    r.Model = FieldText(in.Model, kModelCap);
    r.GoUseDate = WholeDay(in.GoUseDate);
    r.BatCount = TextToInt(Trim(in.BatCount));
    r.TieBarRSTCount = TextToInt(Trim(in.TieBarRSTCount));
    r.BatTemperatureCount = TextToInt(Trim(in.BatTemperatureCount));
    r.RCapCount = TextToInt(Trim(in.RCapCount));
    r.BatCap = TextToFloat(Trim(in.BatCap));
    r.Remark = FieldText(JoinLines(in.RemarkLines), kRemarkCap);
}

bool SortsAfter(const TBatGroupRecord& a, const TBatGroupRecord& b)
{
    return a.TS_ID > b.TS_ID || (a.TS_ID == b.TS_ID && a.BatGroupID > b.BatGroupID);
}

}  // namespace

bool CheckGroupComplete(const GroupInput& in, bool addMode, bool nameplate)
{
    bool complete = !in.TS_ID.empty() && !in.TS_Name.empty() && !in.BatGroupID.empty() && !in.BatGroupName.empty() &&
                    !in.BatCount.empty() && !in.BatTemperatureCount.empty() && !in.TieBarRSTCount.empty() &&
                    !in.RCapCount.empty() && !in.BatCap.empty();
    if (nameplate) complete = complete && !in.Brand.empty() && !in.Model.empty();
    if (!complete) ShowInfo(kPromptCaption, addMode ? "请把蓄电池组添加信息填写完整!" : "请把蓄电池组修改信息填写完整!");
    return complete;
}

std::vector<TBatGroupRecord> RecordStore::ListAllGroups() const { return GroupFile().Read<TBatGroupRecord>(); }

std::vector<TBatGroupRecord> RecordStore::ListGroups(std::int32_t tsId) const
{
    std::vector<TBatGroupRecord> out;
    for (auto& g : ListAllGroups())
        if (g.TS_ID == tsId) out.push_back(std::move(g));
    return out;
}

std::optional<TBatGroupRecord> RecordStore::GetGroup(std::int32_t tsId, std::int32_t groupId) const
{
    for (auto& g : ListAllGroups())
        if (g.TS_ID == tsId && g.BatGroupID == groupId) return g;
    return std::nullopt;
}

OpResult RecordStore::AddGroup(const GroupInput& in) const
{
    try {
        const std::int32_t tsId = TextToInt(Trim(in.TS_ID));
        const std::int32_t groupId = TextToInt(Trim(in.BatGroupID));
        for (const auto& g : ListAllGroups()) {
            if (g.TS_ID == tsId && g.BatGroupID == groupId) {
                ShowInfo(kPromptCaption, "该站点中此编号电池组已存在，请重新输入电池组编号!");
                return OpResult::Refused;
            }
        }
        if (groupId < 0 || groupId > 15) {
            ShowInfo(kPromptCaption, kGroupIdRange);
            return OpResult::Refused;
        }
        // A group must name an existing station: its link settings come from there.
        const auto station = GetStation(tsId);
        if (!station) throw std::runtime_error("no station numbered " + std::to_string(tsId));
        TBatGroupRecord r;
        SetStationFields(r, *station);
        r.TS_ID = tsId;
        r.TS_Name = StationNameText(in.TS_Name);
        SetGroupFields(r, in);
        GroupFile().PrepareWrite();  // the sort after the append rewrites the file
        GroupFile().Append(Encode(r));
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string(kAddGroupFailure) + e.what());
        return OpResult::Failed;
    }
    return SortGroups() ? OpResult::Done : OpResult::SortFailed;
}

OpResult RecordStore::ModifyGroup(const GroupInput& in) const
{
    try {
        const std::int32_t tsId = TextToInt(Trim(in.TS_ID));
        const std::int32_t groupId = TextToInt(Trim(in.BatGroupID));
        TBatGroupRecord values;
        SetGroupFields(values, in);  // converts everything before anything is written
        const RecordFile file = GroupFile();
        file.PrepareWrite();
        auto groups = file.Read<TBatGroupRecord>();
        for (std::size_t k = 0; k < groups.size(); ++k) {
            auto& g = groups[k];
            if (g.TS_ID != tsId || g.BatGroupID != groupId) continue;
            // The station copy keeps its link settings; only its number and name come from the dialog.
            g.TS_Name = StationNameText(in.TS_Name);
            SetGroupFields(g, in);
            file.WriteAt(k, Encode(g));
        }
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string("修改蓄电池组异常。异常信息：") + e.what());
        return OpResult::Failed;
    }
    return SortGroups() ? OpResult::Done : OpResult::SortFailed;
}

OpResult RecordStore::DeleteGroup(std::int32_t tsId, std::int32_t groupId) const
{
    try {
        GroupFile().PrepareWrite();
        std::vector<std::vector<std::uint8_t>> kept;
        for (auto& b : GroupFile().ReadAll()) {
            const auto g = DecodeGroup(b);
            if (g.TS_ID != tsId || g.BatGroupID != groupId) kept.push_back(std::move(b));
        }
        GroupFile().ReplaceAll(kept);
        return OpResult::Done;
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string("删除蓄电池组异常。异常信息:") + e.what());
        return OpResult::Failed;
    }
}

bool RecordStore::SortGroups() const
{
    try {
        auto raw = GroupFile().ReadAll();
        if (raw.empty()) return true;
        std::vector<TBatGroupRecord> keys;
        for (const auto& b : raw) keys.push_back(DecodeGroup(b));
        // Exchange sort, records swapped whole, so the stored bytes travel unchanged.
        for (std::size_t i = 0; i + 1 < raw.size(); ++i)
            for (std::size_t j = i + 1; j < raw.size(); ++j)
                if (SortsAfter(keys[i], keys[j])) {
                    std::swap(keys[i], keys[j]);
                    std::swap(raw[i], raw[j]);
                }
        GroupFile().ReplaceAll(raw);
        return true;
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string("电池组文件排序异常。异常信息:") + e.what());
        return false;
    }
}

}  // namespace bm
