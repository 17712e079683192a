#pragma once
// The station, battery-group and title operations on the "Data" files.
//
// Every operation re-reads its file (no cache) and catches its own failures: a refused check
// is an information box (caption "提示"), any other failure an error box (caption "错误提示")
// whose text is the operation's prefix and the failure's message. Both go through
// bm::dialogs(); the result tells the caller whether to close its dialog.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RecordFile.h"
#include "registry/Records.h"

namespace bm {

enum class OpResult {
    Done,        // written; the dialog closes
    Refused,     // a check refused it (message shown); nothing written
    Failed,      // a failure (error shown); what was written before it stays
    SortFailed,  // the group was written but the sort after it failed (error shown); the dialog still closes
};
inline bool closesDialog(OpResult r) { return r == OpResult::Done || r == OpResult::SortFailed; }

inline constexpr const char* kPromptCaption = "提示";
inline constexpr const char* kErrorCaption = "错误提示";
// Failure prefixes of operations that callers outside the store report too.
inline constexpr const char* kAddStationFailure = "添加站点信息异常。异常信息：";
inline constexpr const char* kAddGroupFailure = "添加蓄电池组异常。异常信息：";
inline constexpr const char* kWriteTitleFailure = "保存标题异常。异常信息:";

// Refusals of values a request cannot carry.
inline constexpr const char* kUnitAddrRange = "控制单元地址须在0到15之间，请重新输入控制单元地址!";
inline constexpr const char* kGroupIdRange = "电池组编号须在0到15之间，请重新输入电池组编号!";
inline constexpr const char* kPortRange = "端口号须在1到65535之间，请重新输入端口号!";

// A Yes/No question with the caption "提示"; true for Yes.
bool confirmPrompt(const std::string& text);

// The station dialog's values as typed.
struct StationInput {
    std::string TS_ID;
    std::string TS_Name;
    bool serial = true;  // the "串口" choice; else "网口"
    std::string COM;     // port name, used when serial
    std::string BPS;
    std::string IP;  // used when not serial
    std::string Port;
    std::string CTRLM_Addr;
    int EquiType = 0;  // value of the chosen type; -1 when none is chosen
};

// The group dialog's values as typed.
struct GroupInput {
    std::string TS_ID;
    std::string TS_Name;
    std::string BatGroupID;
    std::string BatGroupName;
    std::string Brand;
    std::string Model;
    std::string BatCount;
    std::string BatTemperatureCount = "0";
    std::string TieBarRSTCount = "0";
    std::string RCapCount = "0";
    std::string BatCap;
    double GoUseDate = 0;                  // the picked day number; its time part is dropped
    std::vector<std::string> RemarkLines;  // the remark box's lines
};

// The dialogs' completeness checks, which come before the operations' own. Each shows its
// message and returns false when something is missing.
bool checkStationComplete(const StationInput& in);
// `addMode` picks the add or modify text; without `nameplate` maker and model may be empty.
bool checkGroupComplete(const GroupInput& in, bool addMode, bool nameplate = true);

class RecordStore {
public:
    explicit RecordStore(std::filesystem::path dataDir);
    RecordStore();  // the program root's "Data"

    const std::filesystem::path& dataDir() const { return dataDir_; }
    RecordFile stationRecordFile() const;
    RecordFile groupRecordFile() const;
    RecordFile titleFile() const;
    RecordFile userRecordFile() const;

    // What the station editor does on activation: the "Data" folder and the station, group
    // and title files, each created when missing. Throws RecordFileError.
    void openEditorFiles() const;

    // Reads; a missing file reads as empty. Throw RecordFileError.
    std::vector<TTSRecord> ListStations() const;
    std::optional<std::int32_t> FindStationId(const std::string& name) const;
    std::optional<TTSRecord> GetStation(std::int32_t tsId) const;
    std::vector<TBatGroupRecord> ListGroups(std::int32_t tsId) const;
    std::vector<TBatGroupRecord> listAllGroups() const;
    std::optional<TBatGroupRecord> GetGroup(std::int32_t tsId, std::int32_t groupId) const;

    OpResult AddStation(const StationInput& in) const;
    OpResult ModifyStation(const StationInput& in) const;
    OpResult DeleteStation(const std::string& name) const;

    OpResult AddGroup(const GroupInput& in) const;
    // Rewrites the group numbered in.BatGroupID of station in.TS_ID.
    OpResult ModifyGroup(const GroupInput& in) const;
    OpResult DeleteGroup(std::int32_t tsId, std::int32_t groupId) const;
    // Orders the group file by (TS_ID, BatGroupID); false after a failure (shown).
    bool SortGroups() const;

    // Title of the last record; "" for a missing or empty file. Throws RecordFileError.
    std::string ReadTitle() const;
    // Trimmed text as record 0. Failures are shown; false then.
    bool WriteTitle(const std::string& text) const;

private:
    std::filesystem::path dataDir_;
};

// A station name in the one form the files, the editor tree and the uniqueness checks use
// (see FieldText); a name from an older file that ends in a blank reads as without it.
std::string stationNameText(std::string_view name);

// Station fields from the dialog (numbers converted, texts trimmed and cut); throws ConversionError.
TTSRecord stationFromInput(const StationInput& in);

}  // namespace bm
