#pragma once
// The sixteen bits of a group's alarm word: the kind texts of the alarm messages. The columns of
// the supervision grid name the bits differently from bit 8 on (see supervision/AlarmView.h).
#include <string>

namespace bm {

// Kind text of bit 0..15 in an alarm message ("单体电压" ... "电池组需更换").
const char* alarmKindText(int bit);

// Bits 2, 3 and 6 count as an alarm but never produce a message.
bool bitProducesText(int bit);

// "<station>-<group> <kind> 告警|恢复", e.g. 一号站-1#电池组 单体电压 告警.
std::string alarmText(const std::string& stationName, const std::string& groupName, int bit, bool raised);

}  // namespace bm
