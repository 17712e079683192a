#pragma once
// What `battctl realtime` prints of one reading: the window's fields and grids as text, or one
// JSON object.
#include <ostream>
#include <string>

#include "realtime/RealtimeReading.h"

namespace battctl {

struct ReadingHeader {
    std::string stationName;
    std::string groupName;
    int stationId = 0;
    int groupId = 0;
};

void printReadingText(std::ostream& out, const ReadingHeader& h, const bm::RealtimeReading& r);
void printReadingJson(std::ostream& out, const ReadingHeader& h, const bm::RealtimeReading& r);

}  // namespace battctl
