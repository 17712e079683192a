// Event and alarm records: the text tables of each family, decoding, the grid rows and JSON.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "records/EventAlarmRecords.h"

using namespace bm;

namespace {

// Checks how event and alarm records become text, by comparing the tables and decoders with
// expectations spelled out in full. plainEvents and plainAlarms hold the texts the families share,
// and families names the few entries in which a type departs from them, so the table tests combine
// the two. The record tests start from raw words, decode them, look up the row texts in the table
// of an equipment type and encode the words again. The JSON tests write a decoded record with its
// display texts and expect the reader to rebuild an equal record or return nothing.
struct EventCase {
    int code;
    const char* started;  // bit 15 clear
    const char* ended;    // bit 15 set
};

// The plain family, code by code, as the device manual lists them.
const std::vector<EventCase>& plainEvents()
{
    // Built once and returned by reference, so the loop over the families reuses one list. A code
    // without a text of its own shows its number as two hex digits, 31 as 1F, and ignores the end
    // flag.
    static const std::vector<EventCase> cases = {
        {1, "电源重启", "电源重启"},
        {2, "设备故障", "设备恢复"},
        {3, "通讯故障", "通讯恢复"},
        {6, "单体电压报警", "单体电压恢复"},
        {7, "单体内阻报警", "单体内阻恢复"},
        {8, "连接条电阻报警", "连接条电阻恢复"},
        {10, "电池温度报警", "电池温度恢复"},
        {11, "电池容量报警", "电池容量恢复"},
        {12, "组压报警", "组压恢复"},
        {13, "充放电电流报警", "充放电电流恢复"},
        {14, "环境温度报警", "环境温度恢复"},
        {15, "单体浮充电压报警", "单体浮充电压恢复"},
        {16, "浮充组压报警", "浮充组压恢复"},
        {17, "内阻测试开始", "内阻测试结束"},
        {18, "内阻测试浮充电流异常", "内阻测试浮充电流异常"},
        {19, "内阻测试数据上传异常", "内阻测试数据上传异常"},
        {20, "内阻测试电流异常", "内阻测试电流异常"},
        {21, "内阻测试放电管异常", "内阻测试放电管异常"},
        {22, "放电开始", "放电结束"},
        {23, "充电开始", "充电结束"},
        {24, "月分析报告生成", "月分析报告生成"},
        {25, "月分析报告建议维护电池", "月分析报告建议维护电池"},
        {26, "容量单元通讯故障", "容量单元通讯故障"},
        {27, "手动取消内阻测试", "手动取消内阻测试"},
        {28, "剩余容量初始化成功", "剩余容量初始化成功"},
        {29, "剩余容量无法初始化", "剩余容量无法初始化"},
        {30, "剩余容量低于下限告警", "剩余容量低于下限告警"},
        {0, "ObjId=00 undefined", "ObjId=00 undefined"},
        {4, "ObjId=04 undefined", "ObjId=04 undefined"},
        {5, "ObjId=05 undefined", "ObjId=05 undefined"},
        {9, "ObjId=09 undefined", "ObjId=09 undefined"},
        {31, "ObjId=1F undefined", "ObjId=1F undefined"},
        {255, "ObjId=FF undefined", "ObjId=FF undefined"},
    };
    return cases;
}

// Texts for one content code: raised is expected with the flag false, cleared with it true.
struct AlarmCase {
    int code;
    const char* raised;
    const char* cleared;
};

const std::vector<AlarmCase>& plainAlarms()
{
    // Two kinds of undefined text occur. Code 5 has a decimal form that still takes the raised or
    // cleared ending, while codes such as 171 give a fixed text with the number in hex, AB. Code 5
    // is the entry that depends on the family.
    static const std::vector<AlarmCase> cases = {
        {2, "设备故障", "设备恢复"},
        {3, "通讯故障", "通讯恢复"},
        {5, "content=5 undefined报警", "content=5 undefined恢复"},
        {6, "单体电压报警", "单体电压恢复"},
        {7, "单体内阻报警", "单体内阻恢复"},
        {8, "连接条电阻报警", "连接条电阻恢复"},
        {10, "电池温度报警", "电池温度恢复"},
        {11, "电池容量报警", "电池容量恢复"},
        {12, "组压报警", "组压恢复"},
        {13, "充放电电流报警", "充放电电流恢复"},
        {14, "环境温度报警", "环境温度恢复"},
        {15, "单体浮充电压报警", "单体浮充电压恢复"},
        {16, "浮充组压报警", "浮充组压恢复"},
        {17, "剩余容量低于下限报警", "剩余容量低于下限恢复"},
        {18, "电池组需更换报警", "电池组需更换报警"},
        {0, "AltCnt=00 undefined", "AltCnt=00 undefined"},
        {1, "AltCnt=01 undefined", "AltCnt=01 undefined"},
        {4, "AltCnt=04 undefined", "AltCnt=04 undefined"},
        {9, "AltCnt=09 undefined", "AltCnt=09 undefined"},
        {19, "AltCnt=13 undefined", "AltCnt=13 undefined"},
        {171, "AltCnt=AB undefined", "AltCnt=AB undefined"},
    };
    return cases;
}

// What an equipment type selects: its two tables by name and the entries that can differ from the
// plain lists.
struct Family {
    int equipmentType;
    const char* eventTable;
    const char* alarmTable;
    const char* event19;        // the one event slot the families differ in
    const char* alarm5Raised;   // and the alarm subject of content 5
    const char* alarm5Value;    // with its value 1234
};

const std::vector<Family>& families()
{
    // Types 0, 3, 5, 6 and 10 share the plain tables. Type 1 departs only in event 19, type 2 in
    // event 19 and also in alarm content 5.
    static const std::vector<Family> f = {
        {0, "TEventQ7N", "TAlarmQ7N", "内阻测试数据上传异常", "content=5 undefined报警", "5 Undefined"},
        {1, "TEventQ7N_48B", "TAlarmQ7N_48B", "内阻测试回路电压异常", "content=5 undefined报警", "5 Undefined"},
        {2, "TEventQ7N_380", "TAlarmQ7N_380", "内阻测试回路电压异常", "电池温度传感器报警", "1234"},
        {3, "TEventQ7N", "TAlarmQ7N", "内阻测试数据上传异常", "content=5 undefined报警", "5 Undefined"},
        {5, "TEventQ7N", "TAlarmQ7N", "内阻测试数据上传异常", "content=5 undefined报警", "5 Undefined"},
        {6, "TEventQ7N", "TAlarmQ7N", "内阻测试数据上传异常", "content=5 undefined报警", "5 Undefined"},
        {10, "TEventQ7N", "TAlarmQ7N", "内阻测试数据上传异常", "content=5 undefined报警", "5 Undefined"},
    };
    return f;
}

}  // namespace

TEST(EventTexts, EveryFamilyEveryCodeBothFlags)
{
    for (const Family& f : families()) {
        SCOPED_TRACE(f.equipmentType);
        const EventTextTable& t = eventTextsOf(f.equipmentType);
        // The names are C strings, so the characters are compared and not the pointers.
        EXPECT_STREQ(t.name, f.eventTable);
        for (const EventCase& c : plainEvents()) {
            // Event 19 takes the family's text for both flags; the other codes must read the same
            // in every family.
            const bool differs = c.code == 19;
            EXPECT_EQ(EventText(t, c.code, false), differs ? f.event19 : c.started) << c.code;
            EXPECT_EQ(EventText(t, c.code, true), differs ? f.event19 : c.ended) << c.code;
        }
    }
}

TEST(AlarmTexts, EveryFamilyEveryContentCodeBothFlags)
{
    for (const Family& f : families()) {
        SCOPED_TRACE(f.equipmentType);
        const AlarmTextTable& t = alarmTextsOf(f.equipmentType);
        EXPECT_STREQ(t.name, f.alarmTable);
        for (const AlarmCase& c : plainAlarms()) {
            // Content 5 depends on the family, so the plain entry is skipped and the family's own
            // text is checked after the loop.
            if (c.code == 5) continue;
            EXPECT_EQ(AlarmContentText(t, c.code, false), c.raised) << c.code;
            EXPECT_EQ(AlarmContentText(t, c.code, true), c.cleared) << c.code;
        }
        EXPECT_EQ(AlarmContentText(t, 5, false), f.alarm5Raised);
        // Where content 5 is defined, the value is printed as a plain number; elsewhere an
        // undefined text replaces it, whatever the value.
        EXPECT_EQ(AlarmValueText(t, 5, 1234, false), f.alarm5Value);
    }
    // The cleared form of content 5 is checked for type 2, the one family here that defines it.
    EXPECT_EQ(AlarmContentText(alarmTextsOf(2), 5, true), "电池温度传感器恢复");
}

TEST(AlarmTexts, ValuesByContentCode)
{
    struct Case {
        int code;
        std::uint16_t value;
        bool restored;
        const char* text;
    };
    const AlarmTextTable& t = alarmTextsOf(0);
    // Scaling depends on the content code: 2235 is 2.235V for code 6, but 535 is 53.5V for code
    // 12. Codes 10, 13 and 14 use bit 15 as a sign beside the magnitude, not two's complement:
    // 0x8032 is minus 0x32 = 50 tenths, so -5.0. Code 8 uses all 16 bits unsigned. Code 3 shows
    // only the low byte after its prefix while raised, 0x0102 as RC2-02, but the whole word in
    // decimal once restored, 258.
    for (const Case& c : std::vector<Case>{{2, 1, false, "1"},
                                           {3, 0x0102, false, "RC2-02"},
                                           {3, 0x0102, true, "258"},
                                           {3, 0x0005, false, "RC2-05"},
                                           {6, 2235, false, "2.235V"},
                                           {7, 350, false, "350uΩ"},
                                           {8, 65535, true, "65535uΩ"},
                                           {10, 431, false, "43.1℃"},
                                           {10, 0x8032, false, "-5.0℃"},
                                           {11, 1234, false, "123.4AH"},
                                           {12, 535, false, "53.5V"},
                                           {13, 0x8032, false, "-5.0A"},
                                           {13, 0x0032, true, "5.0A"},
                                           {14, 0x8035, false, "-5.3℃"},
                                           {15, 13450, false, "13.450V"},
                                           {16, 2230, false, "223.0V"},
                                           {17, 18, false, "18"},
                                           {18, 7, false, "7"},
                                           {0, 7, false, "AltCnt=00 undefined"},
                                           {9, 7, false, "AltCnt=09 undefined"},
                                           {200, 7, true, "AltCnt=C8 undefined"}})
        EXPECT_EQ(AlarmValueText(t, c.code, c.value, c.restored), c.text) << c.code << " " << c.value;
}

TEST(AlarmTexts, LevelAndKindTexts)
{
    // The index is the code itself. Only 1 to 3 have texts; 0 and 4 mark the edges on both sides,
    // where an empty string is expected instead of a failure.
    const std::vector<std::string> levels = {"", "紧急", "重要", "一般", ""};
    const std::vector<std::string> kinds = {"", "设备故障", "通讯故障", "电池组异常", ""};
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(alarmRecordLevelText(i), levels[static_cast<std::size_t>(i)]);
        EXPECT_EQ(alarmRecordKindText(i), kinds[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(alarmRecordLevelText(255), "");
    EXPECT_EQ(eventLevelText(true), "重要");
    EXPECT_EQ(eventLevelText(false), "一般");
}

TEST(EventRecords, RowsOfTheWindow)
{
    struct Case {
        std::uint16_t word3;
        const char* text;
        const char* level;
    };
    // The fourth word packs three things: bit 15 for ended, bit 14 for the higher level, and the
    // code in the low byte. 0xC016 has both bits set and code 0x16 = 22, so it reads as the end of
    // a discharge at the higher level.
    for (const Case& c : std::vector<Case>{{0x8011, "内阻测试结束", "一般"},
                                           {0x4011, "内阻测试开始", "重要"},
                                           {0xC016, "放电结束", "重要"},
                                           {0x0005, "ObjId=05 undefined", "一般"},
                                           {0x3F06, "单体电压报警", "一般"}}) {
        // The first three words hold two fields each, high byte first: 0x1E05 is minute 30, second
        // 5.
        const std::vector<std::uint16_t> w = {0x0904, 0x1108, 0x1E05, c.word3};
        const auto r = decodeEventRecord(w);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(eventRowTexts(eventTextsOf(0), *r), (std::vector<std::string>{"09-04-17 08:30:05", c.text, c.level}));
        // Bits 8 to 13 are not kept, so they come back as 0: 0x3F06 is encoded as 0x0006.
        EXPECT_EQ(encodeEventRecord(*r)[3], c.word3 & 0xC0FF);
    }
    // An event needs four words; with three the decoder returns nothing and does not fill in the
    // rest.
    EXPECT_FALSE(decodeEventRecord(std::vector<std::uint16_t>{1, 2, 3}).has_value());
    EXPECT_EQ(eventGridTitles(), (std::vector<std::string>{"时间", "对象号", "事件类型"}));
}

TEST(AlarmRecords, RowsOfTheWindow)
{
    struct Case {
        int type;
        std::vector<std::uint16_t> words;
        std::vector<std::string> row;
    };
    // Word 3 carries the level in its high byte and the kind in its low byte: 0x0203 is level 2,
    // kind 3. Word 4 is the cell, shown with three digits. Word 5 has the cleared flag in bit 15
    // and the content code below it, and word 6 is the raw value. Content 5 appears under types 2
    // and 5 with the same words, to show that only the table changes the text.
    const std::vector<Case> cases = {
        {0, {0x0904, 0x1108, 0x1E05, 0x0203, 3, 0x0006, 2235}, {"09-04-17 08:30:05", "重要", "电池组异常", "003", "单体电压报警", "2.235V"}},
        {0, {0x0904, 0x1108, 0x1E05, 0x0303, 0, 0x800D, 0x8032}, {"09-04-17 08:30:05", "一般", "电池组异常", "000", "充放电电流恢复", "-5.0A"}},
        {0, {0x0904, 0x1108, 0x1E05, 0x0002, 0, 0x0003, 0x0102}, {"09-04-17 08:30:05", "", "通讯故障", "000", "通讯故障", "RC2-02"}},
        {0, {0x0904, 0x1108, 0x1E05, 0x0002, 0, 0x8003, 0x0102}, {"09-04-17 08:30:05", "", "通讯故障", "000", "通讯恢复", "258"}},
        {2, {0x0904, 0x1108, 0x1E05, 0x0103, 12, 0x0005, 77}, {"09-04-17 08:30:05", "紧急", "电池组异常", "012", "电池温度传感器报警", "77"}},
        {5, {0x0904, 0x1108, 0x1E05, 0x0103, 12, 0x0005, 77}, {"09-04-17 08:30:05", "紧急", "电池组异常", "012", "content=5 undefined报警", "5 Undefined"}},
    };
    for (const Case& c : cases) {
        const auto r = decodeAlarmRecord(c.words);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(alarmRowTexts(alarmTextsOf(c.type), *r), c.row);
        // All seven words must come back unchanged, unlike the event's fourth word, which loses
        // its unused bits.
        EXPECT_EQ(encodeAlarmRecord(*r), c.words);
    }
    // One word short of the seven an alarm takes.
    EXPECT_FALSE(decodeAlarmRecord(std::vector<std::uint16_t>(6, 0)).has_value());
    EXPECT_EQ(alarmGridTitles().size(), 6u);
}

// With a first argument of 3, the tested rows are all drawn alike. With 0 the row matters: row 1
// stays on one line, row 2 is wrapped, and neither is centred horizontally.
TEST(EventAlarmRecords, CellDrawing)
{
    for (int row : {0, 1, 2, 30}) {
        const RecordCellDrawing d = recordCellDrawingOf(3, row);
        EXPECT_TRUE(d.centred && d.verticallyCentred && !d.wrapped);
        EXPECT_EQ(d.inset, 2);
    }
    EXPECT_TRUE(recordCellDrawingOf(0, 1).verticallyCentred);
    EXPECT_FALSE(recordCellDrawingOf(0, 1).wrapped);
    EXPECT_FALSE(recordCellDrawingOf(0, 1).centred);
    EXPECT_TRUE(recordCellDrawingOf(0, 2).wrapped);
    EXPECT_FALSE(recordCellDrawingOf(0, 2).centred);
}

TEST(EventAlarmRecords, JsonHasTheWindowsTextsAndReadsBack)
{
    const EventRecord e = *decodeEventRecord(std::vector<std::uint16_t>{0x0904, 0x1108, 0x1E05, 0x8011});
    const QJsonObject eo = eventRecordJson(eventTextsOf(0), e);
    EXPECT_EQ(eo.value("date").toString().toStdString(), "09-04-17");
    EXPECT_EQ(eo.value("time").toString().toStdString(), "08:30:05");
    EXPECT_EQ(eo.value("text").toString().toStdString(), "内阻测试结束");
    EXPECT_EQ(eo.value("level").toString().toStdString(), "一般");
    // Going through serialized bytes, not just the object, shows that the fields survive as real
    // JSON. The reader returns an optional, and an empty one never equals e, so a failed read
    // fails here too.
    EXPECT_EQ(eventRecordFromJson(QJsonDocument::fromJson(QJsonDocument(eo).toJson()).object()), e);

    const AlarmRecord a = *decodeAlarmRecord(std::vector<std::uint16_t>{0x0904, 0x1108, 0x1E05, 0x0203, 7, 0x8006, 2235});
    const QJsonObject ao = alarmRecordJson(alarmTextsOf(0), a);
    // In an alarm, the key text holds the formatted value, while the subject is under content. In
    // an event, text is the subject itself.
    EXPECT_EQ(ao.value("text").toString().toStdString(), "2.235V");
    EXPECT_EQ(ao.value("level").toString().toStdString(), "重要");
    EXPECT_EQ(ao.value("kind").toString().toStdString(), "电池组异常");
    EXPECT_EQ(ao.value("cell").toString().toStdString(), "007");
    EXPECT_EQ(ao.value("content").toString().toStdString(), "单体电压恢复");
    // The flag has a field of its own, taken from bit 15 of 0x8006, so the reader need not work it
    // out from the display text.
    EXPECT_TRUE(ao.value("cleared").toBool());
    EXPECT_EQ(alarmRecordFromJson(QJsonDocument::fromJson(QJsonDocument(ao).toJson()).object()), a);

    // Each bad object starts from a good one and has a single field spoiled, so the refusal can
    // only come from that field.
    QJsonObject bad = ao;
    bad.insert("cell", "x");
    EXPECT_FALSE(alarmRecordFromJson(bad).has_value());
    bad = ao;
    // 70000 does not fit in a 16-bit word and must be refused, not cut down to 4464.
    bad.insert("value", 70000);
    EXPECT_FALSE(alarmRecordFromJson(bad).has_value());
    bad = eo;
    // The time has two parts where the writer produces three.
    bad.insert("time", "25:61");
    EXPECT_FALSE(eventRecordFromJson(bad).has_value());
}

TEST(EventAlarmRecords, GarbageWordsStillGiveTexts)
{
    // Any 16-bit pattern decodes to some row without reading past the record.
    for (std::uint32_t x = 0; x <= 0xFFFF; x += 0x0101) {
        // The step of 0x0101 gives words whose two bytes are equal, 256 patterns from 0x0000 to
        // 0xFFFF. x is wider than 16 bits because a 16-bit counter would wrap after 0xFFFF and the
        // loop would never end.
        const auto w = static_cast<std::uint16_t>(x);
        const std::vector<std::uint16_t> words(7, w);
        // Seven words are exactly one alarm record; the event decoder below is given the first
        // four of them.
        const auto a = decodeAlarmRecord(words);
        ASSERT_TRUE(a.has_value());
        // The row keeps its six columns even when level, kind or content are codes without a text.
        for (int type : {0, 1, 2}) EXPECT_EQ(alarmRowTexts(alarmTextsOf(type), *a).size(), 6u);
        const auto e = decodeEventRecord(std::span(words).first(4));
        ASSERT_TRUE(e.has_value());
        // Column 1 is the event text, which may not be empty even for an undefined code.
        EXPECT_FALSE(eventRowTexts(eventTextsOf(1), *e)[1].empty());
        // The stamps here are often no real dates: 0xFFFF puts 255 in every date and time field.
        // The JSON reader must still take back what the writer produced, so a stricter range check
        // on the stamp would break this.
        EXPECT_EQ(eventRecordFromJson(eventRecordJson(eventTextsOf(0), *e)), e);
        EXPECT_EQ(alarmRecordFromJson(alarmRecordJson(alarmTextsOf(0), *a)), a);
    }
}
