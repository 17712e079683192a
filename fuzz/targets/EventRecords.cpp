// Records of the monthly-analysis, event and alarm logs decoded from a device's words, shown with
// a device family's text table, and kept as JSON and read back.
#include "FuzzInput.h"
#include "records/EventAlarmRecords.h"
#include "records/EventAlarmTexts.h"
#include "records/MonthReport.h"

BATTMON_FUZZ_TARGET(EventRecords)
{
    using namespace bm;
    bmfuzz::FuzzInput in(data, size);
    // A few records an input, and JSON for the first decoded: cheap runs let the fuzzer try
    // many more shapes.
    bool kept = false;  // one record went through JSON
    for (int records = 0; records < 16 && !in.empty(); ++records) {
        const int which = in.pick(3);
        const auto words = in.words(in.byte() % 64);
        if (which == 0) {
            const auto m = decodeMonthRecord(words);
            if (!m) continue;
            yearMonthText(*m);
            monthRowValues(*m);
            if (kept) continue;
            kept = true;
            const auto back = monthRecordFromJson(monthRecordJson(*m));
            if (!back) bmfuzz::finding();
        } else if (which == 1) {
            const auto e = decodeEventRecord(words);
            if (!e) continue;
            const auto& tables = eventTextTables();
            const EventTextTable& table = *tables[in.pick(static_cast<int>(tables.size()))];
            eventRowTexts(table, *e);
            if (kept) continue;
            kept = true;
            eventRecordFromJson(eventRecordJson(table, *e));
        } else {
            const auto a = decodeAlarmRecord(words);
            if (!a) continue;
            const auto& tables = alarmTextTables();
            const AlarmTextTable& table = *tables[in.pick(static_cast<int>(tables.size()))];
            alarmRowTexts(table, *a);
            if (kept) continue;
            kept = true;
            alarmRecordFromJson(alarmRecordJson(table, *a));
        }
    }
    return 0;
}
