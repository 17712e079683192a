/*
 * Keeps the stations and the title in fixed-size record files, and answers reads by scanning them
 * afresh. Adding or modifying a station first converts and checks the input, then calls
 * prepareWrite, and only then changes records, so a refused value or an unwritable file leaves the
 * records as they were. Group records carry a copy of their station, which is why modifying or
 * deleting a station works on both files. Exceptions inside the write operations end in an error
 * box and a result, while those of the read methods reach the caller.
 */
#include "registry/RecordStore.h"

#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "platform/ProgramRoot.h"
#include "registry/Conversions.h"

namespace bm {
namespace {

OpResult fail(const char* prefix, const std::exception& e)
{
    showError(kErrorCaption, std::string(prefix) + e.what());
    return OpResult::Failed;
}

// Returns the result as well, so a check can show its message and leave the operation in one
// statement.
OpResult refuse(const char* text)
{
    showInfo(kPromptCaption, text);
    return OpResult::Refused;
}

// Requests carry the control-unit address and the group number as one hex digit each
// (address × 16 + group), and a UDP port is 1..65535.
bool fitsNibble(std::int32_t v) { return v >= 0 && v <= 15; }

// Gives the refusal text, or null when the values fit. A Port of 0 passes for a serial station but
// is refused for a network one.
const char* linkProblem(const TTSRecord& r, bool serial)
{
    if (!fitsNibble(r.CTRLM_Addr)) return kUnitAddrRange;
    if (!serial && (r.Port < 1 || r.Port > 65535)) return kPortRange;
    return nullptr;
}

}  // namespace

bool confirmPrompt(const std::string& text)
{
    return dialogs().message(kPromptCaption, text, DlgIcon::Information, DlgButtons::YesNo) == DlgResult::Yes;
}

bool checkStationComplete(const StationInput& in)
{
    // Only the fields of the chosen link count: a serial station may leave IP and Port empty, a
    // network one COM and BPS.
    const bool linkGiven = in.serial ? !in.COM.empty() && !in.BPS.empty() : !in.IP.empty() && !in.Port.empty();
    if (!in.TS_ID.empty() && !in.TS_Name.empty() && linkGiven && !in.CTRLM_Addr.empty() && in.EquiType >= 0)
        return true;
    showInfo(kPromptCaption, "请把站点的添加信息填写完整。");
    return false;
}

RecordStore::RecordStore(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
RecordStore::RecordStore() : RecordStore(dataDirPath()) {}

RecordFile RecordStore::stationRecordFile() const { return {dataDir_ / "TSFileData.dat", TTSRecord::kSize}; }
RecordFile RecordStore::groupRecordFile() const { return {dataDir_ / "BatteryGroupFileData.dat", TBatGroupRecord::kSize}; }
RecordFile RecordStore::titleFile() const { return {dataDir_ / "TotalInfoFileData.dat", TTotalInfoRecord::kSize}; }
// The third argument makes a newly created user file readable by its owner alone, as it holds the
// password entries.
RecordFile RecordStore::userRecordFile() const { return {dataDir_ / "UserFileData.dat", TUserRecord::kSize, true}; }

void RecordStore::openEditorFiles() const
{
    // Must come first: only this call makes the folder that the other two files need.
    stationRecordFile().Create(true);
    groupRecordFile().Create();
    titleFile().Create();
}

std::vector<TTSRecord> RecordStore::ListStations() const { return stationRecordFile().Read<TTSRecord>(); }

std::optional<std::int32_t> RecordStore::FindStationId(const std::string& name) const
{
    // Both sides go through stationNameText, so a name typed longer than the field still finds its
    // stored, cut form. The first match in file order wins.
    const std::string wanted = stationNameText(name);
    for (const auto& s : ListStations())
        if (stationNameText(s.TS_Name) == wanted) return s.TS_ID;
    return std::nullopt;
}

std::optional<TTSRecord> RecordStore::GetStation(std::int32_t tsId) const
{
    for (auto& s : ListStations())
        if (s.TS_ID == tsId) return s;
    return std::nullopt;
}

std::string stationNameText(std::string_view name) { return fieldText(name, kTSNameCap); }

TTSRecord stationFromInput(const StationInput& in)
{
    TTSRecord r;
    r.TS_ID = textToInt(trim(in.TS_ID));
    r.TS_Name = stationNameText(in.TS_Name);
    // One field serves both links: the port name for a serial station, the IP address otherwise.
    // Port and BPS are converted in either case.
    r.TS_Addr = fieldText(in.serial ? in.COM : in.IP, kTSAddrCap);
    r.Port = textToInt(trim(in.Port));
    r.BPS = textToInt(trim(in.BPS));
    r.CTRLM_Addr = textToInt(trim(in.CTRLM_Addr));
    r.EquiType = static_cast<std::uint8_t>(in.EquiType & 0xFF);
    return r;
}

OpResult RecordStore::AddStation(const StationInput& in) const
{
    try {
        const std::int32_t id = textToInt(trim(in.TS_ID));
        // Compared as stored: a name longer than the field must not slip past an existing
        // name equal to its first 30 bytes.
        const std::string name = stationNameText(in.TS_Name);
        // A taken number or a taken name is enough to refuse, and the scan stops at the first
        // record that has either.
        for (const auto& s : ListStations()) {
            if (s.TS_ID == id) return refuse("站点编号已存在，请重新输入站点编号!");
            if (stationNameText(s.TS_Name) == name) return refuse("站点名称已存在，请重新输入站点名称!");
        }
        const TTSRecord r = stationFromInput(in);
        if (const char* problem = linkProblem(r, in.serial)) return refuse(problem);
        stationRecordFile().prepareWrite();
        stationRecordFile().append(encode(r));
        return OpResult::Done;
    } catch (const std::exception& e) {
        return fail(kAddStationFailure, e);
    }
}

OpResult RecordStore::ModifyStation(const StationInput& in) const
{
    try {
        const std::int32_t id = textToInt(trim(in.TS_ID));
        const std::string name = stationNameText(in.TS_Name);
        auto stations = ListStations();
        // The station may keep its own name: with station 3 named "A", modifying 3 under "A"
        // passes, while modifying 5 to "A" is refused.
        for (const auto& s : stations)
            if (stationNameText(s.TS_Name) == name && s.TS_ID != id) return refuse("站点名称已存在，请重新输入站点名称!");
        const TTSRecord values = stationFromInput(in);
        if (const char* problem = linkProblem(values, in.serial)) return refuse(problem);
        const RecordFile stationFile = stationRecordFile();
        const RecordFile groupFile = groupRecordFile();
        // Both files are probed before either is changed, so a locked group file cannot stop the
        // operation after the station was already rewritten.
        stationFile.prepareWrite();
        groupFile.prepareWrite();
        // Index k is also the record's place in the file, because reading keeps file order. The
        // loop runs on after a match, so every record with this number is rewritten.
        for (std::size_t k = 0; k < stations.size(); ++k) {
            if (stations[k].TS_ID != id) continue;
            setStationFields(stations[k], values);
            stationFile.writeAt(k, encode(stations[k]));
        }
        // Every group reaches its station through its own copy of the station record.
        auto groups = groupFile.Read<TBatGroupRecord>();
        for (std::size_t k = 0; k < groups.size(); ++k) {
            if (groups[k].TS_ID != id) continue;
            setStationFields(groups[k], values);
            groupFile.writeAt(k, encode(groups[k]));
        }
        return OpResult::Done;
    } catch (const std::exception& e) {
        return fail("修改站点信息异常。异常信息：", e);
    }
}

OpResult RecordStore::DeleteStation(const std::string& name) const
{
    try {
        // The name only serves to find the number; what is deleted is every station and group
        // record with that number.
        const auto id = FindStationId(name);
        if (!id) return OpResult::Done;  // callers pass names taken from the file
        const RecordFile stationFile = stationRecordFile();
        const RecordFile groupFile = groupRecordFile();
        stationFile.prepareWrite();
        groupFile.prepareWrite();
        // Groups first: whenever this stops, no group is left without its station.
        std::vector<std::vector<std::uint8_t>> keptStations, keptGroups;
        // decodeStation is applied to a group's bytes, which relies on the group record starting
        // with its station copy. Kept records are written back as the bytes that were read,
        // without encoding them again.
        for (auto& b : groupFile.readAll())
            if (decodeStation(b).TS_ID != *id) keptGroups.push_back(std::move(b));
        groupFile.replaceAll(keptGroups);
        for (auto& b : stationFile.readAll())
            if (decodeStation(b).TS_ID != *id) keptStations.push_back(std::move(b));
        stationFile.replaceAll(keptStations);
        return OpResult::Done;
    } catch (const std::exception& e) {
        return fail("删除站点异常。异常信息:", e);
    }
}

std::string RecordStore::ReadTitle() const
{
    const auto titles = titleFile().Read<TTotalInfoRecord>();
    return titles.empty() ? std::string() : titles.back().Title;
}

bool RecordStore::WriteTitle(const std::string& text) const
{
    try {
        const RecordFile file = titleFile();
        file.prepareWrite();
        const auto records = file.readAll();
        // The record that is shown (the last) is the one written; any others stay as they are.
        TTotalInfoRecord r = records.empty() ? TTotalInfoRecord{} : decodeTotalInfo(records.back());
        r.Title = fieldText(text, kTitleCap);
        // An empty file gets its first record; otherwise the last one is overwritten in place,
        // with three records the one at index 2, which is the one ReadTitle returns.
        if (records.empty())
            file.append(encode(r));
        else
            file.writeAt(records.size() - 1, encode(r));
        return true;
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string(kWriteTitleFailure) + e.what());
        return false;
    }
}

}  // namespace bm
