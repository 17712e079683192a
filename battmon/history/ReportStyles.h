#pragma once
// Page width and text styles shared by the history and record reports.
#include "report/ReportTemplate.h"

namespace bm::report_styles {

inline constexpr double kWidth = 190;  // A4 portrait within 10 mm margins
inline constexpr double kLine = 6;

inline report::TextStyle Plain() { return report::TextStyle{}; }
inline report::TextStyle centred(bool bold)
{
    report::TextStyle s;
    s.bold = bold;
    s.align = report::Align::Center;
    return s;
}
inline report::TextStyle cell(bool bold)
{
    report::TextStyle s = centred(bold);
    s.frame = true;
    return s;
}

}  // namespace bm::report_styles
