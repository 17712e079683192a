/*
 * Builds the display texts of events and alarms by mapping a device code to a slot in a family's
 * table and adding a suffix chosen by the record's flag. The code maps are shared by the families,
 * which differ in a replaced slot text and in how the value of alarm code 5 is shown. The
 * equipment type leads to its table through the family index in its traits. Codes without a slot
 * produce a readable fallback that carries the code.
 */
#include "records/EventAlarmTexts.h"

#include "protocol/DeviceValues.h"
#include "protocol/uConst.h"

namespace bm {

namespace {

// The four suffixes of a slot text: A measurement alarms, B faults, C none, D starts and ends.
enum class Suffix { A, B, C, D };

std::string suffixText(Suffix s, bool flag)
{
    switch (s) {
    case Suffix::A: return flag ? "恢复" : "报警";
    case Suffix::B: return flag ? "恢复" : "故障";
    // These texts are complete in themselves, so the flag has no effect on them.
    case Suffix::C: return "";
    case Suffix::D: return flag ? "结束" : "开始";
    }
    // Reached only if s holds none of the enumerators.
    return "";
}

struct SlotOf {
    // -1 marks a code without a text; callers must test it before indexing a table.
    int slot = -1;
    Suffix suffix = Suffix::C;
};

// The slots are packed while the codes have gaps, so the offset grows at each gap: code 3 is slot
// 2, 6 is slot 3, 8 is slot 5, 10 is slot 6, and 30 is slot 26, the last of the 27. Codes 0, 4, 5,
// 9 and those above 30 have no slot.
SlotOf eventSlot(int code)
{
    if (code == 1) return {0, Suffix::C};
    if (code == 2 || code == 3) return {code - 1, Suffix::B};
    if (code >= 6 && code <= 8) return {code - 3, Suffix::A};
    if (code >= 10 && code <= 16) return {code - 4, Suffix::A};
    if (code == 17) return {13, Suffix::D};
    if (code >= 18 && code <= 21) return {code - 4, Suffix::C};
    if (code == 22 || code == 23) return {code - 4, Suffix::D};
    if (code >= 24 && code <= 30) return {code - 4, Suffix::C};
    return {};
}

// Alarm codes are numbered on their own: code 2 is slot 0 here but slot 1 in eventSlot, code 1 has
// no slot, and code 5 has one. Code 17 is slot 13 and 18 is slot 14, the last.
SlotOf alarmSlot(int code)
{
    if (code == 2 || code == 3) return {code - 2, Suffix::B};
    if (code == 5) return {2, Suffix::A};
    if (code >= 6 && code <= 8) return {code - 3, Suffix::A};
    if (code >= 10 && code <= 17) return {code - 4, Suffix::A};
    if (code == 18) return {14, Suffix::C};
    return {};
}

// Two upper-case hex digits of the low byte, so event code 31 gives "ObjId=1F undefined".
std::string undefined(const char* prefix, int code) { return prefix + formatText("%.2X", code & 0xFF) + " undefined"; }

constexpr std::array<const char*, kEventSlots> eventSlots(const char* slot15)
{
    // The position is the slot number eventSlot returns, so an entry inserted or moved here shifts
    // the text of every code behind it. A list shorter than kEventSlots would still compile and
    // leave null pointers at the end.
    std::array<const char*, kEventSlots> s{
        "电源重启", "设备", "通讯", "单体电压", "单体内阻", "连接条电阻", "电池温度", "电池容量", "组压",
        "充放电电流", "环境温度", "单体浮充电压", "浮充组压", "内阻测试", "内阻测试浮充电流异常",
        "内阻测试数据上传异常", "内阻测试电流异常", "内阻测试放电管异常", "放电", "充电", "月分析报告生成",
        "月分析报告建议维护电池", "容量单元通讯故障", "手动取消内阻测试", "剩余容量初始化成功",
        "剩余容量无法初始化", "剩余容量低于下限告警"};
    // Slot 15 is the text of event code 19.
    if (slot15) s[15] = slot15;
    return s;
}

constexpr std::array<const char*, kAlarmSubjects> alarmSubjects(const char* slot2)
{
    // Ordered by the slots of alarmSlot; slot 2 belongs to code 5 alone.
    std::array<const char*, kAlarmSubjects> s{
        "设备", "通讯", "content=5 undefined", "单体电压", "单体内阻", "连接条电阻", "电池温度", "电池容量",
        "组压", "充放电电流", "环境温度", "单体浮充电压", "浮充组压", "剩余容量低于下限", "电池组需更换报警"};
    if (slot2) s[2] = slot2;
    return s;
}

// One table per family; the families differ in single slots only.
constexpr EventTextTable kEventQ7N{"TEventQ7N", eventSlots(nullptr)};
constexpr EventTextTable kEventQ7N48B{"TEventQ7N_48B", eventSlots("内阻测试回路电压异常")};
constexpr EventTextTable kEventQ7N380{"TEventQ7N_380", eventSlots("内阻测试回路电压异常")};

constexpr AlarmTextTable kAlarmQ7N{"TAlarmQ7N", alarmSubjects(nullptr), false};
constexpr AlarmTextTable kAlarmQ7N48B{"TAlarmQ7N_48B", alarmSubjects(nullptr), false};
// The replaced subject and the true flag belong together: this family names code 5 and shows its
// number, while the other two mark both as undefined.
constexpr AlarmTextTable kAlarmQ7N380{"TAlarmQ7N_380", alarmSubjects("电池温度传感器"), true};

}  // namespace

const std::vector<const EventTextTable*>& eventTextTables()
{
    static const std::vector<const EventTextTable*> all{&kEventQ7N, &kEventQ7N48B, &kEventQ7N380};
    return all;
}

const std::vector<const AlarmTextTable*>& alarmTextTables()
{
    static const std::vector<const AlarmTextTable*> all{&kAlarmQ7N, &kAlarmQ7N48B, &kAlarmQ7N380};
    return all;
}

// The lists above are in the order of RecordTextFamily.
const EventTextTable& eventTextsOf(int equipmentType)
{
    // at() throws for a family without an entry in the list instead of reading past its end.
    return *eventTextTables().at(static_cast<std::size_t>(traitsOf(equipmentType).recordTexts));
}

const AlarmTextTable& alarmTextsOf(int equipmentType)
{
    return *alarmTextTables().at(static_cast<std::size_t>(traitsOf(equipmentType).recordTexts));
}

std::string EventText(const EventTextTable& table, int code, bool ended)
{
    const SlotOf s = eventSlot(code);
    if (s.slot < 0) return undefined("ObjId=", code);
    // Code 22 gives "放电开始", or "放电结束" once ended is set.
    return table.texts[static_cast<std::size_t>(s.slot)] + suffixText(s.suffix, ended);
}

std::string eventLevelText(bool important) { return important ? "重要" : "一般"; }

std::string AlarmContentText(const AlarmTextTable& table, int code, bool restored)
{
    const SlotOf s = alarmSlot(code);
    if (s.slot < 0) return undefined("AltCnt=", code);
    return table.subjects[static_cast<std::size_t>(s.slot)] + suffixText(s.suffix, restored);
}

std::string AlarmValueText(const AlarmTextTable& table, int code, std::uint16_t value, bool restored)
{
    // The code decides scale and unit, so the raw word means nothing without it. The cases cover
    // the same codes as alarmSlot; a code added to only one of them would show a text beside an
    // "undefined".
    switch (code) {
    case 2: return integerText(value);
    // An active alarm shows the low byte with at least two digits, so 5 gives "RC2-05"; a restored
    // one shows the whole word as a number.
    case 3: return restored ? integerText(value) : "RC2-" + formatText("%.2d", value & 0xFF);
    case 5: return table.plainCode5Value ? integerText(value) : "5 Undefined";
    case 6: return millivoltText(value) + "V";
    case 7:
    case 8: return integerText(value) + "uΩ";
    case 10: return signMagnitudeText(value) + "℃";
    case 11: return tenthsText(value) + "AH";
    case 12: return tenthsText(value) + "V";
    case 13: return signMagnitudeText(value) + "A";
    case 14: return signMagnitudeText(value) + "℃";
    case 15: return millivoltText(value) + "V";
    case 16: return tenthsText(value) + "V";
    case 17:
    case 18: return integerText(value);
    default: return undefined("AltCnt=", code);
    }
}

std::string alarmRecordLevelText(int level)
{
    switch (level) {
    case 1: return "紧急";
    case 2: return "重要";
    case 3: return "一般";
    default: return "";
    }
}

std::string alarmRecordKindText(int kind)
{
    switch (kind) {
    case 1: return "设备故障";
    case 2: return "通讯故障";
    case 3: return "电池组异常";
    default: return "";
    }
}

}  // namespace bm
