#pragma once
// The texts of the event and alarm records. Each device family has one table of fixed texts;
// the equipment type picks the table: type 1 the 48B family, type 2 the 380 family, every other
// type the plain Q7N family.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bm {

inline constexpr std::size_t kEventSlots = 27;
inline constexpr std::size_t kAlarmSubjects = 15;

struct EventTextTable {
    const char* name;  // "TEventQ7N", "TEventQ7N_48B", "TEventQ7N_380"
    std::array<const char*, kEventSlots> texts;
};

struct AlarmTextTable {
    const char* name;  // "TAlarmQ7N", "TAlarmQ7N_48B", "TAlarmQ7N_380"
    std::array<const char*, kAlarmSubjects> subjects;
    bool plainCode5Value;  // content 5 has a value of its own ("%d") instead of "5 Undefined"
};

// All families, plain first; for tests and listings.
const std::vector<const EventTextTable*>& eventTextTables();
const std::vector<const AlarmTextTable*>& alarmTextTables();
// The tables of a type's EquipmentTraits::recordTexts.
const EventTextTable& eventTextsOf(int equipmentType);
const AlarmTextTable& alarmTextsOf(int equipmentType);

// Slot text of an event code with its suffix; "ObjId=<XX> undefined" for a code without one.
// ended: bit 15 of the event word (a recovery or an end).
std::string EventText(const EventTextTable& table, int code, bool ended);
// Bit 14 of the event word: "重要" when set, else "一般".
std::string eventLevelText(bool important);

// Subject of an alarm content code with its suffix; "AltCnt=<XX> undefined" for other codes.
std::string AlarmContentText(const AlarmTextTable& table, int code, bool restored);
// The alarm value as its content code reads it.
std::string AlarmValueText(const AlarmTextTable& table, int code, std::uint16_t value, bool restored);
// "紧急", "重要", "一般" for levels 1..3; "设备故障", "通讯故障", "电池组异常" for kinds 1..3;
// empty for any other value.
std::string alarmRecordLevelText(int level);
std::string alarmRecordKindText(int kind);

}  // namespace bm
