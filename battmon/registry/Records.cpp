/*
 * Converts station, group, title and user records between fixed-size byte images and structs, and
 * judges whether raw bytes make an acceptable record. Constant tables give the byte ranges, and
 * the small readers and writers take a table entry, so decoders, encoders and checks share one
 * layout. Decoding keeps the whole input image beside the parsed fields; encoding starts from that
 * image and writes the fields over it. A group carries a station image at its front, and the
 * station routines are reused on that part.
 */
#include "registry/Records.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/Gbk.h"
#include "protocol/uConst.h"

namespace bm {
namespace {

// A byte range counted from the start of the record its table describes. The readers and writers
// index with it unchecked, so the caller must already know that the buffer holds the whole record.
// A short string's capacity is size - 1.
struct Field {
    std::size_t offset;
    std::size_t size;
};

// Byte layouts. Sizes of short strings include their length byte. Padding is listed so the
// static checks below prove every table covers its record without gaps or overlaps.
namespace ts {
constexpr Field TS_ID{0, 4};
constexpr Field TS_Name{4, 1 + kTSNameCap};
constexpr Field TS_Addr{35, 1 + kTSAddrCap};
constexpr Field Port{56, 4};
constexpr Field BPS{60, 4};
constexpr Field CTRLM_Addr{64, 4};
constexpr Field EquiType{68, 1};
constexpr Field Pad{69, 3};
constexpr std::array kAll{TS_ID, TS_Name, TS_Addr, Port, BPS, CTRLM_Addr, EquiType, Pad};
}  // namespace ts

namespace grp {
// The embedded station fills bytes 0 to 71, so the group's own fields begin at 72. The ts table's
// offsets are used on this part alone.
constexpr Field Station{0, TTSRecord::kSize};
constexpr Field BatGroupID{72, 4};
constexpr Field BatGroupName{76, 1 + kGroupNameCap};
constexpr Field Pad1{107, 1};
constexpr Field BatCount{108, 4};
constexpr Field TieBarRSTCount{112, 4};
constexpr Field BatTemperatureCount{116, 4};
constexpr Field RCapCount{120, 4};
constexpr Field Pad2{124, 4};
constexpr Field BatCap{128, 8};
constexpr Field Brand{136, 1 + kBrandCap};
constexpr Field Model{167, 1 + kModelCap};
constexpr Field Pad3{198, 2};
constexpr Field GoUseDate{200, 8};
constexpr Field Remark{208, 1 + kRemarkCap};
constexpr std::array kAll{Station, BatGroupID, BatGroupName, Pad1, BatCount, TieBarRSTCount, BatTemperatureCount,
                          RCapCount, Pad2, BatCap, Brand, Model, Pad3, GoUseDate, Remark};
}  // namespace grp

namespace title {
constexpr Field Title{0, 1 + kTitleCap};
constexpr std::array kAll{Title};
}  // namespace title

namespace user {
constexpr Field UserName{0, 1 + kUserNameCap};
constexpr Field PassWord{11, 1 + kPassWordCap};
constexpr Field Pad{42, 2};
constexpr Field UserType{44, 4};
constexpr std::array kAll{UserName, PassWord, Pad, UserType};
}  // namespace user

// Walks the fields with a running end position, so a table must list them in ascending order. For
// the station table the position goes 4, 35, 56, 60, 64, 68, 69, 72, and 72 is the record size.
template <std::size_t N>
constexpr bool tiles(const std::array<Field, N>& fields, std::size_t total)
{
    std::size_t at = 0;
    for (const auto& f : fields) {
        if (f.offset != at) return false;
        at += f.size;
    }
    return at == total;
}
// Changing a text capacity in the header without moving the offsets after it stops the build here.
// With a name capacity of 31, for example, TS_Name would end at 36 while TS_Addr still starts at
// 35.
static_assert(tiles(ts::kAll, TTSRecord::kSize));
static_assert(tiles(grp::kAll, TBatGroupRecord::kSize));
static_assert(tiles(title::kAll, TTotalInfoRecord::kSize));
static_assert(tiles(user::kAll, TUserRecord::kSize));

// Reads least significant byte first on any host: the loop starts at the highest byte and shifts
// it up. Bytes 2C 01 00 00 give 0x012C, which is 300.
std::int32_t getInt32(RecordBytes b, Field f)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[f.offset + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(v);
}

void putInt32(std::uint8_t* b, Field f, std::int32_t value)
{
    // The unsigned copy makes the shifts plain bit moves for negative values too: -1 is written as
    // FF FF FF FF.
    auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) b[f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rebuilds the 64-bit pattern, low byte first, and reinterprets it without conversion. NaN and
// infinity therefore come through, and groupRecordProblem tests for them.
double getDouble(RecordBytes b, Field f)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[f.offset + static_cast<std::size_t>(i)];
    return std::bit_cast<double>(v);
}

void putDouble(std::uint8_t* b, Field f, double value)
{
    const auto v = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i) b[f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Returns a view into the record's own bytes, still in code page 936, so it must not outlive them.
// The length is clamped: a length byte of 200 in a 31-byte field yields 30 bytes.
std::string_view storedText(RecordBytes b, Field f)
{
    const std::size_t cap = f.size - 1;
    const std::size_t len = std::min<std::size_t>(b[f.offset], cap);
    return {reinterpret_cast<const char*>(b.data() + f.offset + 1), len};
}

std::string getShortString(RecordBytes b, Field f) { return fromGbk(storedText(b, f)); }

// The buffer must already hold the earlier image (or zeros), because the old length and text are
// read before anything is written.
void putShortString(std::uint8_t* b, Field f, const std::string& utf8)
{
    const std::size_t cap = f.size - 1;
    // Text that decodes to what is already stored keeps its bytes: a rewrite must not turn
    // bytes that are not valid 936 into replacement characters.
    const RecordBytes view(b, f.offset + f.size);
    // The length byte is tested separately because storedText clamps it: an oversized one could
    // yield matching text and still has to be rewritten.
    if (b[f.offset] <= cap && fromGbk(storedText(view, f)) == utf8) return;
    // Cutting before the conversion keeps a two-byte character whole. With a capacity of 10, six
    // such characters become five.
    const std::string gbk = toGbk(cutToGbkBytes(utf8, cap));
    // Bounds the copy to the field whatever length the conversion returns. Bytes behind the new
    // text are left as they were.
    const std::size_t len = std::min(gbk.size(), cap);
    b[f.offset] = static_cast<std::uint8_t>(len);
    std::memcpy(b + f.offset + 1, gbk.data(), len);
}

// Overwrites the seven station fields in an image that is already in place, and leaves Pad alone.
// Both the station and the group encoder use it, the latter on the group's station part.
void encodeStationInto(std::uint8_t* b, const TTSRecord& r)
{
    putInt32(b, ts::TS_ID, r.TS_ID);
    putShortString(b, ts::TS_Name, r.TS_Name);
    putShortString(b, ts::TS_Addr, r.TS_Addr);
    putInt32(b, ts::Port, r.Port);
    putInt32(b, ts::BPS, r.BPS);
    putInt32(b, ts::CTRLM_Addr, r.CTRLM_Addr);
    b[ts::EquiType.offset] = r.EquiType;
}

template <std::size_t N>
void checkSize(RecordBytes b)
{
    // This is a lower bound only: a longer span is accepted and its tail ignored. The record
    // checks use sizeProblem instead, which wants the exact size.
    if (b.size() < N) throw std::length_error("record of " + std::to_string(b.size()) + " bytes, expected " + std::to_string(N));
}

// What a record check allows in a short string.
enum class TextRule {
    Name,      // not blank
    Optional,  // may be empty
    Lines,     // may be empty and hold line breaks (a remark's lines)
};

// The three bytes are U+FFFD in UTF-8, the character that stands in for input that could not be
// decoded.
bool hasReplacement(std::string_view gbk) { return fromGbk(gbk).find("\xEF\xBF\xBD") != std::string::npos; }

// Older writers cut a text at the field's byte capacity, which can leave a character's lead byte
// at the end: such a text is still the text it was.
bool valid936(std::string_view text, std::size_t cap)
{
    if (!hasReplacement(text)) return true;
    // Only a completely full field gets this allowance. With a capacity of 10, one ASCII
    // character, four two-byte characters and a lone lead byte pass, because the first 9 bytes
    // decode; the same stray byte in a shorter text is refused. Testing the size first also
    // ensures that back() has a byte to read.
    return text.size() == cap && static_cast<unsigned char>(text.back()) >= 0x81 &&
           !hasReplacement(text.substr(0, text.size() - 1));
}

std::optional<std::string> textProblem(RecordBytes b, Field f, const char* name, TextRule rule)
{
    const std::size_t cap = f.size - 1;
    // Takes the raw length byte, since storedText would hide an oversized one. A value of 31 in a
    // 30-byte field is refused here, though decoding would read 30 bytes.
    const std::size_t len = b[f.offset];
    if (len > cap) return std::string(name) + ": length byte " + std::to_string(len) + " beyond " + std::to_string(cap);
    const std::string_view text = storedText(b, f);
    // 936 trail bytes are 0x40 and up, so a byte below 0x20 is a control character wherever it is.
    for (const char ch : text) {
        // Plain char may be signed; without this cast, bytes from 0x80 up could turn negative and
        // count as control characters.
        const auto c = static_cast<unsigned char>(ch);
        const bool lineBreak = c == '\r' || c == '\n' || c == '\t';
        if (c == 0x7F || (c < 0x20 && !(rule == TextRule::Lines && lineBreak)))
            return std::string(name) + ": control character " + std::to_string(c);
    }
    // An empty text also gives npos, so empty and all-space names are both refused.
    if (rule == TextRule::Name && text.find_first_not_of(' ') == std::string_view::npos)
        return std::string(name) + ": blank";
    if (!valid936(text, cap)) return std::string(name) + ": not code page 936 text";
    return std::nullopt;
}

std::optional<std::string> sizeProblem(RecordBytes b, std::size_t size)
{
    if (b.size() == size) return std::nullopt;
    return "record of " + std::to_string(b.size()) + " bytes, expected " + std::to_string(size);
}

// Does not check the size itself; both callers do so first. It returns at the first problem found,
// as the other checks do.
std::optional<std::string> stationFieldsProblem(RecordBytes b)
{
    if (auto p = textProblem(b, ts::TS_Name, "TS_Name", TextRule::Name)) return p;
    if (auto p = textProblem(b, ts::TS_Addr, "TS_Addr", TextRule::Name)) return p;
    const int type = b[ts::EquiType.offset];
    if (!isKnownEquipmentType(type)) return "EquiType: unknown type " + std::to_string(type);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> stationRecordProblem(RecordBytes b)
{
    if (auto p = sizeProblem(b, TTSRecord::kSize)) return p;
    return stationFieldsProblem(b);
}

std::optional<std::string> groupRecordProblem(RecordBytes b)
{
    // Must come first: the subspan and the field reads below rely on the full 464 bytes.
    if (auto p = sizeProblem(b, TBatGroupRecord::kSize)) return p;
    if (auto p = stationFieldsProblem(b.subspan(grp::Station.offset, grp::Station.size))) return p;
    if (auto p = textProblem(b, grp::BatGroupName, "BatGroupName", TextRule::Name)) return p;
    if (auto p = textProblem(b, grp::Brand, "Brand", TextRule::Optional)) return p;
    if (auto p = textProblem(b, grp::Model, "Model", TextRule::Optional)) return p;
    if (auto p = textProblem(b, grp::Remark, "Remark", TextRule::Lines)) return p;
    const std::pair<Field, const char*> counts[] = {{grp::BatCount, "BatCount"},
                                                    {grp::TieBarRSTCount, "TieBarRSTCount"},
                                                    {grp::BatTemperatureCount, "BatTemperatureCount"},
                                                    {grp::RCapCount, "RCapCount"}};
    // Zero is accepted, and a stored -1 in BatCount is reported as "BatCount: -1".
    for (const auto& [f, name] : counts)
        if (getInt32(b, f) < 0) return std::string(name) + ": " + std::to_string(getInt32(b, f));
    // isfinite turns away infinities as well as NaN.
    if (!std::isfinite(getDouble(b, grp::BatCap))) return std::string("BatCap: not a number");
    if (!std::isfinite(getDouble(b, grp::GoUseDate))) return std::string("GoUseDate: not a number");
    return std::nullopt;
}

std::optional<std::string> userRecordProblem(RecordBytes b)
{
    if (auto p = sizeProblem(b, TUserRecord::kSize)) return p;
    if (auto p = textProblem(b, user::UserName, "UserName", TextRule::Name)) return p;
    if (auto p = textProblem(b, user::PassWord, "PassWord", TextRule::Optional)) return p;
    const std::int32_t type = getInt32(b, user::UserType);
    // Stricter than isAdministrator, which treats unknown values as an operator's: here a type of
    // 2 refuses the record.
    if (type != kAdministrator && type != kOperator) return "UserType: " + std::to_string(type);
    return std::nullopt;
}

TTSRecord decodeStation(RecordBytes b)
{
    checkSize<TTSRecord::kSize>(b);
    TTSRecord r;
    r.TS_ID = getInt32(b, ts::TS_ID);
    r.TS_Name = getShortString(b, ts::TS_Name);
    r.TS_Addr = getShortString(b, ts::TS_Addr);
    r.Port = getInt32(b, ts::Port);
    r.BPS = getInt32(b, ts::BPS);
    r.CTRLM_Addr = getInt32(b, ts::CTRLM_Addr);
    r.EquiType = b[ts::EquiType.offset];
    // The kept image takes part in operator==, so two records with equal fields but different
    // padding or leftover bytes compare unequal.
    std::copy_n(b.begin(), TTSRecord::kSize, r.storedBytes.begin());
    return r;
}

TBatGroupRecord decodeGroup(RecordBytes b)
{
    checkSize<TBatGroupRecord::kSize>(b);
    TBatGroupRecord r;
    // Assigning through the base reference fills the station part, including its storedBytes, and
    // leaves the group's own members alone.
    static_cast<TTSRecord&>(r) = decodeStation(b.subspan(grp::Station.offset, grp::Station.size));
    r.BatGroupID = getInt32(b, grp::BatGroupID);
    r.BatGroupName = getShortString(b, grp::BatGroupName);
    r.BatCount = getInt32(b, grp::BatCount);
    r.TieBarRSTCount = getInt32(b, grp::TieBarRSTCount);
    r.BatTemperatureCount = getInt32(b, grp::BatTemperatureCount);
    r.RCapCount = getInt32(b, grp::RCapCount);
    r.BatCap = getDouble(b, grp::BatCap);
    r.Brand = getShortString(b, grp::Brand);
    r.Model = getShortString(b, grp::Model);
    r.GoUseDate = getDouble(b, grp::GoUseDate);
    r.Remark = getShortString(b, grp::Remark);
    std::copy_n(b.begin(), TBatGroupRecord::kSize, r.storedGroupBytes.begin());
    return r;
}

// The whole record is one short string of 1 + 255 bytes, so no length byte can exceed the
// capacity.
TTotalInfoRecord decodeTotalInfo(RecordBytes b)
{
    checkSize<TTotalInfoRecord::kSize>(b);
    TTotalInfoRecord r;
    r.Title = getShortString(b, title::Title);
    std::copy_n(b.begin(), TTotalInfoRecord::kSize, r.storedBytes.begin());
    return r;
}

TUserRecord decodeUser(RecordBytes b)
{
    checkSize<TUserRecord::kSize>(b);
    TUserRecord r;
    r.UserName = getShortString(b, user::UserName);
    // The password entry is only converted to UTF-8 here, not interpreted.
    r.PassWord = getShortString(b, user::PassWord);
    r.UserType = getInt32(b, user::UserType);
    std::copy_n(b.begin(), TUserRecord::kSize, r.storedBytes.begin());
    return r;
}

// Decoding and encoding with no field changed gives back the same bytes, except where a length
// byte was beyond its capacity and is rewritten.
std::array<std::uint8_t, TTSRecord::kSize> encode(const TTSRecord& r)
{
    auto b = r.storedBytes;
    encodeStationInto(b.data(), r);
    return b;
}

std::array<std::uint8_t, TBatGroupRecord::kSize> encode(const TBatGroupRecord& r)
{
    auto b = r.storedGroupBytes;
    // The station copy's own image replaces the front of the group image. This must precede
    // encodeStationInto, which compares each text with the bytes already there and would otherwise
    // be overwritten.
    std::copy(r.storedBytes.begin(), r.storedBytes.end(), b.begin() + static_cast<std::ptrdiff_t>(grp::Station.offset));
    encodeStationInto(b.data() + grp::Station.offset, r);
    putInt32(b.data(), grp::BatGroupID, r.BatGroupID);
    putShortString(b.data(), grp::BatGroupName, r.BatGroupName);
    putInt32(b.data(), grp::BatCount, r.BatCount);
    putInt32(b.data(), grp::TieBarRSTCount, r.TieBarRSTCount);
    putInt32(b.data(), grp::BatTemperatureCount, r.BatTemperatureCount);
    putInt32(b.data(), grp::RCapCount, r.RCapCount);
    putDouble(b.data(), grp::BatCap, r.BatCap);
    putShortString(b.data(), grp::Brand, r.Brand);
    putShortString(b.data(), grp::Model, r.Model);
    putDouble(b.data(), grp::GoUseDate, r.GoUseDate);
    putShortString(b.data(), grp::Remark, r.Remark);
    return b;
}

std::array<std::uint8_t, TTotalInfoRecord::kSize> encode(const TTotalInfoRecord& r)
{
    auto b = r.storedBytes;
    putShortString(b.data(), title::Title, r.Title);
    return b;
}

std::array<std::uint8_t, TUserRecord::kSize> encode(const TUserRecord& r)
{
    auto b = r.storedBytes;
    putShortString(b.data(), user::UserName, r.UserName);
    putShortString(b.data(), user::PassWord, r.PassWord);
    putInt32(b.data(), user::UserType, r.UserType);
    return b;
}

// Because storedBytes stays, the next encode puts the new values over the group's own padding and
// leftovers. The fields are the same seven that encodeStationInto writes, so a field added to one
// belongs in the other.
void setStationFields(TTSRecord& copy, const TTSRecord& station)
{
    copy.TS_ID = station.TS_ID;
    copy.TS_Name = station.TS_Name;
    copy.TS_Addr = station.TS_Addr;
    copy.Port = station.Port;
    copy.BPS = station.BPS;
    copy.CTRLM_Addr = station.CTRLM_Addr;
    copy.EquiType = station.EquiType;
}

// The link settings come from the group's copy of the station, so they are as current as the last
// decode or setStationFields on that group.
LinkTarget targetOf(const TBatGroupRecord& rec)
{
    LinkTarget t;
    t.TS_Addr = rec.TS_Addr;
    t.Port = rec.Port;
    t.BPS = rec.BPS;
    t.EquiType = rec.EquiType;
    t.CTRLM_Addr = rec.CTRLM_Addr;
    t.BatGroupID = rec.BatGroupID;
    return t;
}

}  // namespace bm
