#pragma once
// What the real-time window hands to printing and export: the text copies of its reading.
#include <string>

#include "realtime/RealtimeReading.h"
#include "realtime/RealtimeReport.h"

namespace bm {

report::RealtimeReportInput monitorReportInput(const RealtimeReading& r, const std::string& tsName,
                                               const std::string& groupName, report::CellPage page);

}  // namespace bm
