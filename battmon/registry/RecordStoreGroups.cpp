// The battery-group operations of RecordStore.
#include <string>

#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "registry/Conversions.h"
#include "registry/RecordStore.h"

namespace bm {
namespace {

// Every line gets an ending, the last one too: "a" and "b" become "a\r\nb\r\n", and no lines give
// an empty text.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// The group's own fields from the dialog, in the order the dialog lists them.
void setGroupFields(TBatGroupRecord& r, const GroupInput& in)
{
    // A conversion that throws leaves r partly filled, so r must not be written after a failure
    // here.
    r.BatGroupID = textToInt(trim(in.BatGroupID));
    r.BatGroupName = fieldText(in.BatGroupName, kGroupNameCap);
    r.Brand = fieldText(in.Brand, kBrandCap);
    r.Model = fieldText(in.Model, kModelCap);
    r.GoUseDate = wholeDay(in.GoUseDate);
    r.BatCount = textToInt(trim(in.BatCount));
    r.TieBarRSTCount = textToInt(trim(in.TieBarRSTCount));
    r.BatTemperatureCount = textToInt(trim(in.BatTemperatureCount));
    r.RCapCount = textToInt(trim(in.RCapCount));
    r.BatCap = textToFloat(trim(in.BatCap));
    // Joined before cutting, so the line endings count towards kRemarkCap too.
    r.Remark = fieldText(joinLines(in.RemarkLines), kRemarkCap);
}

// Strictly after: station 2 group 1 sorts after station 1 group 9, and two records with equal
// numbers give false either way, so the sort does not swap them.
bool sortsAfter(const TBatGroupRecord& a, const TBatGroupRecord& b)
{
    return a.TS_ID > b.TS_ID || (a.TS_ID == b.TS_ID && a.BatGroupID > b.BatGroupID);
}

}  // namespace

bool checkGroupComplete(const GroupInput& in, bool addMode, bool nameplate)
{
    bool complete = !in.TS_ID.empty() && !in.TS_Name.empty() && !in.BatGroupID.empty() && !in.BatGroupName.empty() &&
                    !in.BatCount.empty() && !in.BatTemperatureCount.empty() && !in.TieBarRSTCount.empty() &&
                    !in.RCapCount.empty() && !in.BatCap.empty();
    // Maker and model are asked for only with nameplate; the other fields are required in both
    // modes, and addMode changes nothing but the message.
    if (nameplate) complete = complete && !in.Brand.empty() && !in.Model.empty();
    if (!complete) showInfo(kPromptCaption, addMode ? "请把蓄电池组添加信息填写完整!" : "请把蓄电池组修改信息填写完整!");
    return complete;
}

std::vector<TBatGroupRecord> RecordStore::listAllGroups() const { return groupRecordFile().Read<TBatGroupRecord>(); }

std::vector<TBatGroupRecord> RecordStore::ListGroups(std::int32_t tsId) const
{
    std::vector<TBatGroupRecord> out;
    for (auto& g : listAllGroups())
        if (g.TS_ID == tsId) out.push_back(std::move(g));
    return out;
}

std::optional<TBatGroupRecord> RecordStore::GetGroup(std::int32_t tsId, std::int32_t groupId) const
{
    for (auto& g : listAllGroups())
        if (g.TS_ID == tsId && g.BatGroupID == groupId) return g;
    return std::nullopt;
}

// The append and the sort report separately. Once the record is appended, a failing sort gives
// SortFailed rather than Failed, since the group is already in the file.
OpResult RecordStore::AddGroup(const GroupInput& in) const
{
    try {
        const std::int32_t tsId = textToInt(trim(in.TS_ID));
        const std::int32_t groupId = textToInt(trim(in.BatGroupID));
        for (const auto& g : listAllGroups()) {
            if (g.TS_ID == tsId && g.BatGroupID == groupId) {
                showInfo(kPromptCaption, "该站点中此编号电池组已存在，请重新输入电池组编号!");
                return OpResult::Refused;
            }
        }
        // The group number travels as one hex digit of a request, so 15 is the highest that fits.
        if (groupId < 0 || groupId > 15) {
            showInfo(kPromptCaption, kGroupIdRange);
            return OpResult::Refused;
        }
        // A group must name an existing station: its link settings come from there.
        const auto station = GetStation(tsId);
        // Caught at the end of this same function, so it appears in the error box behind the add
        // prefix and nothing is written.
        if (!station) throw std::runtime_error("no station numbered " + std::to_string(tsId));
        TBatGroupRecord r;
        // Copies the station's values into the new group; number and name are then set again from
        // the dialog, so this must come before them.
        setStationFields(r, *station);
        r.TS_ID = tsId;
        r.TS_Name = stationNameText(in.TS_Name);
        setGroupFields(r, in);
        groupRecordFile().prepareWrite();  // the sort after the append rewrites the file
        groupRecordFile().append(encode(r));
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string(kAddGroupFailure) + e.what());
        return OpResult::Failed;
    }
    return SortGroups() ? OpResult::Done : OpResult::SortFailed;
}

OpResult RecordStore::ModifyGroup(const GroupInput& in) const
{
    try {
        const std::int32_t tsId = textToInt(trim(in.TS_ID));
        const std::int32_t groupId = textToInt(trim(in.BatGroupID));
        // A trial run whose result is dropped: if a text does not convert, it throws here, before
        // the loop can have rewritten a record.
        TBatGroupRecord values;
        setGroupFields(values, in);  // converts everything before anything is written
        const RecordFile file = groupRecordFile();
        file.prepareWrite();
        auto groups = file.Read<TBatGroupRecord>();
        for (std::size_t k = 0; k < groups.size(); ++k) {
            auto& g = groups[k];
            // There is no break after a match, so every record with this station and group number
            // is rewritten.
            if (g.TS_ID != tsId || g.BatGroupID != groupId) continue;
            // The station copy keeps its link settings; only its number and name come from the dialog.
            g.TS_Name = stationNameText(in.TS_Name);
            // The group number comes from the same text as groupId, so the record keeps the key it
            // was found by.
            setGroupFields(g, in);
            file.writeAt(k, encode(g));
        }
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string("修改蓄电池组异常。异常信息：") + e.what());
        return OpResult::Failed;
    }
    return SortGroups() ? OpResult::Done : OpResult::SortFailed;
}

OpResult RecordStore::DeleteGroup(std::int32_t tsId, std::int32_t groupId) const
{
    try {
        groupRecordFile().prepareWrite();
        std::vector<std::vector<std::uint8_t>> kept;
        for (auto& b : groupRecordFile().readAll()) {
            // Decoded only to compare the numbers; the bytes as read are what is kept. Dropping
            // records leaves the others in order, so no sort follows.
            const auto g = decodeGroup(b);
            if (g.TS_ID != tsId || g.BatGroupID != groupId) kept.push_back(std::move(b));
        }
        groupRecordFile().replaceAll(kept);
        return OpResult::Done;
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string("删除蓄电池组异常。异常信息:") + e.what());
        return OpResult::Failed;
    }
}

bool RecordStore::SortGroups() const
{
    try {
        auto raw = groupRecordFile().readAll();
        // A missing file reads as empty too, and returning here keeps the sort from creating one.
        if (raw.empty()) return true;
        std::vector<TBatGroupRecord> keys;
        for (const auto& b : raw) keys.push_back(decodeGroup(b));
        // Exchange sort, records swapped whole, so the stored bytes travel unchanged.
        for (std::size_t i = 0; i + 1 < raw.size(); ++i)
            for (std::size_t j = i + 1; j < raw.size(); ++j)
                if (sortsAfter(keys[i], keys[j])) {
                    // Keys and raw bytes are swapped together, so keys[i] keeps describing raw[i].
                    // With groups 3, 1, 2 of one station, the first pass gives 1, 3, 2 and the
                    // second 1, 2, 3.
                    std::swap(keys[i], keys[j]);
                    std::swap(raw[i], raw[j]);
                }
        // Runs even when nothing was swapped, so a sort of a non-empty file needs the folder to be
        // writable.
        groupRecordFile().replaceAll(raw);
        return true;
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string("电池组文件排序异常。异常信息:") + e.what());
        return false;
    }
}

}  // namespace bm
