#pragma once
// The four record types of the "Data" folder, byte for byte.
//
// Each record keeps the bytes it was read from. Encoding starts from them and writes only the
// fields, so padding and the room behind short-string text (which files from the field fill
// with junk) survive a rewrite unchanged; a new record has zeros there.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/LinkTarget.h"

namespace bm {

// Fixed-capacity short string: one length byte, then `capacity` bytes of code page 936 text.
inline constexpr std::size_t kTSNameCap = 30;
inline constexpr std::size_t kTSAddrCap = 20;
inline constexpr std::size_t kGroupNameCap = 30;
inline constexpr std::size_t kBrandCap = 30;
inline constexpr std::size_t kModelCap = 30;
inline constexpr std::size_t kRemarkCap = 255;
inline constexpr std::size_t kTitleCap = 255;
inline constexpr std::size_t kUserNameCap = 10;
inline constexpr std::size_t kPassWordCap = 30;

// One station, "Data/TSFileData.dat".
struct TTSRecord {
    static constexpr std::size_t kSize = 72;
    std::int32_t TS_ID = 0;
    std::string TS_Name;  // UTF-8 here, code page 936 in the file
    std::string TS_Addr;  // "COMn" for a serial link, else the IP address
    std::int32_t Port = 0;
    std::int32_t BPS = 0;
    std::int32_t CTRLM_Addr = 0;
    std::uint8_t EquiType = 0;
    std::array<std::uint8_t, kSize> storedBytes{};  // as read; see above

    bool operator==(const TTSRecord&) const = default;
};

// One battery group, "Data/BatteryGroupFileData.dat": a copy of its station's record, then its own fields.
struct TBatGroupRecord : TTSRecord {
    static constexpr std::size_t kSize = 464;
    std::int32_t BatGroupID = 0;
    std::string BatGroupName;
    std::int32_t BatCount = 0;
    std::int32_t TieBarRSTCount = 0;
    std::int32_t BatTemperatureCount = 0;
    std::int32_t RCapCount = 0;
    double BatCap = 0;
    std::string Brand;
    std::string Model;
    double GoUseDate = 0;  // day number, whole days
    std::string Remark;
    // As read; its first 72 bytes are superseded by the station copy's own storedBytes.
    std::array<std::uint8_t, kSize> storedGroupBytes{};

    bool operator==(const TBatGroupRecord&) const = default;
};

// The installation title, "Data/TotalInfoFileData.dat".
struct TTotalInfoRecord {
    static constexpr std::size_t kSize = 256;
    std::string Title;
    std::array<std::uint8_t, kSize> storedBytes{};

    bool operator==(const TTotalInfoRecord&) const = default;
};

inline constexpr std::int32_t kAdministrator = 1;
inline constexpr std::int32_t kOperator = 0;

// One user, "Data/UserFileData.dat".
struct TUserRecord {
    static constexpr std::size_t kSize = 48;
    std::string UserName;
    std::string PassWord;  // a password entry (PasswordEntry.h), never a password we wrote in clear
    std::int32_t UserType = kOperator;
    std::array<std::uint8_t, kSize> storedBytes{};

    bool operator==(const TUserRecord&) const = default;
};

using RecordBytes = std::span<const std::uint8_t>;

// Decoding reads only inside the record; a length byte beyond the capacity reads the capacity.
TTSRecord decodeStation(RecordBytes bytes);
TBatGroupRecord decodeGroup(RecordBytes bytes);
TTotalInfoRecord decodeTotalInfo(RecordBytes bytes);
TUserRecord decodeUser(RecordBytes bytes);

// Whether bytes hold a record such as the program writes: every length byte within its field,
// texts valid code page 936 without control characters (line breaks only in a remark), names and
// addresses not blank, a known equipment type, counts not negative, numbers that are numbers, a
// user type of 0 or 1. nullopt when they do; else the field and its value, for developers. What
// decoding forgives in a file in use (a length byte beyond the capacity) is refused here: a file
// is checked so before it replaces one in use.
std::optional<std::string> stationRecordProblem(RecordBytes bytes);
std::optional<std::string> groupRecordProblem(RecordBytes bytes);
std::optional<std::string> userRecordProblem(RecordBytes bytes);

// Encoding cuts texts to their capacity at a character boundary.
std::array<std::uint8_t, TTSRecord::kSize> encode(const TTSRecord& r);
std::array<std::uint8_t, TBatGroupRecord::kSize> encode(const TBatGroupRecord& r);
std::array<std::uint8_t, TTotalInfoRecord::kSize> encode(const TTotalInfoRecord& r);
std::array<std::uint8_t, TUserRecord::kSize> encode(const TUserRecord& r);

// Overloads for the generic file helpers.
inline TTSRecord decode(RecordBytes b, const TTSRecord*) { return decodeStation(b); }
inline TBatGroupRecord decode(RecordBytes b, const TBatGroupRecord*) { return decodeGroup(b); }
inline TTotalInfoRecord decode(RecordBytes b, const TTotalInfoRecord*) { return decodeTotalInfo(b); }
inline TUserRecord decode(RecordBytes b, const TUserRecord*) { return decodeUser(b); }

// Copies the station fields (not the stored bytes) into a group's station copy.
void setStationFields(TTSRecord& copy, const TTSRecord& station);

// The serial-link test is IsSerialLink of protocol/LinkTarget.h.

// The link settings of a group, as every window that talks to its control unit needs them.
LinkTarget targetOf(const TBatGroupRecord& rec);

}  // namespace bm
