#include "registry/RecordStore.h"

#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "platform/ProgramRoot.h"
#include "registry/Conversions.h"

namespace bm {
namespace {

OpResult Fail(const char* prefix, const std::exception& e)
{
    ShowError(kErrorCaption, std::string(prefix) + e.what());
    return OpResult::Failed;
}

OpResult Refuse(const char* text)
{
    ShowInfo(kPromptCaption, text);
    return OpResult::Refused;
}

// Requests carry the control-unit address and the group number as one hex digit each
// (address × 16 + group), and a UDP port is 1..65535.
bool FitsNibble(std::int32_t v) { return v >= 0 && v <= 15; }

const char* LinkProblem(const TTSRecord& r, bool serial)
{
    if (!FitsNibble(r.CTRLM_Addr)) return kUnitAddrRange;
    if (!serial && (r.Port < 1 || r.Port > 65535)) return kPortRange;
    return nullptr;
}

}  // namespace

bool ConfirmPrompt(const std::string& text)
{
    return dialogs().message(kPromptCaption, text, DlgIcon::Information, DlgButtons::YesNo) == DlgResult::Yes;
}

bool CheckStationComplete(const StationInput& in)
{
    const bool linkGiven = in.serial ? !in.COM.empty() && !in.BPS.empty() : !in.IP.empty() && !in.Port.empty();
    if (!in.TS_ID.empty() && !in.TS_Name.empty() && linkGiven && !in.CTRLM_Addr.empty() && in.EquiType >= 0)
        return true;
    ShowInfo(kPromptCaption, "请把站点的添加信息填写完整。");
    return false;
}

RecordStore::RecordStore(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
RecordStore::RecordStore() : RecordStore(DataDir()) {}

RecordFile RecordStore::StationFile() const { return {dataDir_ / "TSFileData.dat", TTSRecord::kSize}; }
RecordFile RecordStore::GroupFile() const { return {dataDir_ / "BatteryGroupFileData.dat", TBatGroupRecord::kSize}; }
RecordFile RecordStore::TitleFile() const { return {dataDir_ / "TotalInfoFileData.dat", TTotalInfoRecord::kSize}; }
RecordFile RecordStore::UserFile() const { return {dataDir_ / "UserFileData.dat", TUserRecord::kSize, true}; }

void RecordStore::OpenEditorFiles() const
{
    StationFile().Create(true);
    GroupFile().Create();
    TitleFile().Create();
}

std::vector<TTSRecord> RecordStore::ListStations() const { return StationFile().Read<TTSRecord>(); }

std::optional<std::int32_t> RecordStore::FindStationId(const std::string& name) const
{
    const std::string wanted = StationNameText(name);
    for (const auto& s : ListStations())
        if (StationNameText(s.TS_Name) == wanted) return s.TS_ID;
    return std::nullopt;
}

std::optional<TTSRecord> RecordStore::GetStation(std::int32_t tsId) const
{
    for (auto& s : ListStations())
        if (s.TS_ID == tsId) return s;
    return std::nullopt;
}

std::string StationNameText(std::string_view name) { return FieldText(name, kTSNameCap); }

TTSRecord StationFromInput(const StationInput& in)
{
    TTSRecord r;
    r.TS_ID = TextToInt(Trim(in.TS_ID));
    r.TS_Name = StationNameText(in.TS_Name);
    r.TS_Addr = FieldText(in.serial ? in.COM : in.IP, kTSAddrCap);
    r.Port = TextToInt(Trim(in.Port));
    r.BPS = TextToInt(Trim(in.BPS));
    r.CTRLM_Addr = TextToInt(Trim(in.CTRLM_Addr));
    r.EquiType = static_cast<std::uint8_t>(in.EquiType & 0xFF);
    return r;
}

OpResult RecordStore::AddStation(const StationInput& in) const
{
    try {
        const std::int32_t id = TextToInt(Trim(in.TS_ID));
        // Compared as stored: a name longer than the field must not slip past an existing
        // name equal to its first 30 bytes.
        const std::string name = StationNameText(in.TS_Name);
        for (const auto& s : ListStations()) {
            if (s.TS_ID == id) return Refuse("站点编号已存在，请重新输入站点编号!");
            if (StationNameText(s.TS_Name) == name) return Refuse("站点名称已存在，请重新输入站点名称!");
        }
        const TTSRecord r = StationFromInput(in);
        if (const char* problem = LinkProblem(r, in.serial)) return Refuse(problem);
        StationFile().PrepareWrite();
        StationFile().Append(Encode(r));
        return OpResult::Done;
    } catch (const std::exception& e) {
        return Fail(kAddStationFailure, e);
    }
}

OpResult RecordStore::ModifyStation(const StationInput& in) const
{
    try {
        const std::int32_t id = TextToInt(Trim(in.TS_ID));
        const std::string name = StationNameText(in.TS_Name);
        auto stations = ListStations();
        for (const auto& s : stations)
            if (StationNameText(s.TS_Name) == name && s.TS_ID != id) return Refuse("站点名称已存在，请重新输入站点名称!");
        const TTSRecord values = StationFromInput(in);
        if (const char* problem = LinkProblem(values, in.serial)) return Refuse(problem);
        const RecordFile stationFile = StationFile();
        const RecordFile groupFile = GroupFile();
        stationFile.PrepareWrite();
        groupFile.PrepareWrite();
        for (std::size_t k = 0; k < stations.size(); ++k) {
            if (stations[k].TS_ID != id) continue;
            SetStationFields(stations[k], values);
            stationFile.WriteAt(k, Encode(stations[k]));
        }
        // Every group reaches its station through its own copy of the station record.
        auto groups = groupFile.Read<TBatGroupRecord>();
        for (std::size_t k = 0; k < groups.size(); ++k) {
            if (groups[k].TS_ID != id) continue;
            SetStationFields(groups[k], values);
            groupFile.WriteAt(k, Encode(groups[k]));
        }
        return OpResult::Done;
    } catch (const std::exception& e) {
        return Fail("修改站点信息异常。异常信息：", e);
    }
}

OpResult RecordStore::DeleteStation(const std::string& name) const
{
    try {
        const auto id = FindStationId(name);
        if (!id) return OpResult::Done;  // callers pass names taken from the file
        const RecordFile stationFile = StationFile();
        const RecordFile groupFile = GroupFile();
        stationFile.PrepareWrite();
        groupFile.PrepareWrite();
        // Groups first: whenever this stops, no group is left without its station.
        std::vector<std::vector<std::uint8_t>> keptStations, keptGroups;
        for (auto& b : groupFile.ReadAll())
            if (DecodeStation(b).TS_ID != *id) keptGroups.push_back(std::move(b));
        groupFile.ReplaceAll(keptGroups);
        for (auto& b : stationFile.ReadAll())
            if (DecodeStation(b).TS_ID != *id) keptStations.push_back(std::move(b));
        stationFile.ReplaceAll(keptStations);
        return OpResult::Done;
    } catch (const std::exception& e) {
        return Fail("删除站点异常。异常信息:", e);
    }
}

std::string RecordStore::ReadTitle() const
{
    const auto titles = TitleFile().Read<TTotalInfoRecord>();
    return titles.empty() ? std::string() : titles.back().Title;
}

bool RecordStore::WriteTitle(const std::string& text) const
{
    try {
        const RecordFile file = TitleFile();
        file.PrepareWrite();
        const auto records = file.ReadAll();
        // The record that is shown (the last) is the one written; any others stay as they are.
        TTotalInfoRecord r = records.empty() ? TTotalInfoRecord{} : DecodeTotalInfo(records.back());
        r.Title = FieldText(text, kTitleCap);
        if (records.empty())
            file.Append(Encode(r));
        else
            file.WriteAt(records.size() - 1, Encode(r));
        return true;
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string(kWriteTitleFailure) + e.what());
        return false;
    }
}

}  // namespace bm
