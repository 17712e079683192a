#pragma once
// The health alarms: a cell that is not 正常 is an alarm of the journal (kind "健康", bit
// journal::healthBit(cell); cell 0 stands for the group's own findings, such as its capacity
// test). It is raised when the cell becomes 关注 or 告警, raised again by a new row when it
// changes between the two (an acknowledged 关注 must not hide a 告警, nor a 告警 gone back to
// 关注 keep its old text), and cleared when it is 正常 again. A raised row's text says which
// and why; the journal's own newest row of each alarm is the state, so a restart adds nothing
// twice.
//
// A cell at 告警 is also an SMS and an e-mail (unless Health.ini says `notify = off`): one text
// per group and day at most, naming the cells raised to 告警 since the group's last text and
// their reasons; a cell raised after the day's text is told in the next day's. The day and
// the newest row told are kept per group in History.db (store::HealthTextMarks), claimed before
// the text is handed out, so a restart sends nothing twice.
//
// Plain functions of the report and the journal's rows; settleHealth() is their store side.
#include <QDate>
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "health/HealthAnalysis.h"
#include "health/HealthReport.h"
#include "journal/AlarmJournal.h"
#include "journal/JournalRow.h"
#include "store/HealthTextMarks.h"

namespace bm::health {

// What the analysis says of one cell (0: the group's own findings) that is not 正常.
struct HealthFinding {
    int cell = 0;
    HealthState state = HealthState::Normal;
    std::vector<std::string> reasons;

    bool operator==(const HealthFinding&) const = default;
};

// A group as judged: its names, and its findings that are not 正常, by cell.
struct GroupJudgement {
    journal::GroupRef group;
    std::vector<HealthFinding> findings;
};
using HealthJudgement = std::vector<GroupJudgement>;

// Every group of the report but those passed over (the groups the last update could not read:
// what the report says of them may be stale, so their alarms stay as they are).
HealthJudgement judgementOf(const HealthReport& report, const std::vector<GroupKey>& passOver = {});

// A raised row's text, "一号变电站-1#电池组 健康 第5节 关注: 内阻超基准 +24.9%" (the group's
// own findings: "整组"; reasons joined by "；"), or a cleared row's, "... 健康 第5节 正常".
std::string healthRowText(const journal::GroupRef& g, int cell, HealthState state,
                          const std::vector<std::string>& reasons);
// The state a row of kind "健康" leaves its cell in: 正常 when cleared; when raised, the level its
// text names (关注 when it names none: a 告警 after it is then never missed); nullopt for a row
// of another kind.
std::optional<HealthState> healthStateOfRow(const journal::JournalRow& row);

// The rows that bring the journal in line with the judgement, given the newest row of each health
// alarm: a raised row per finding whose level differs from its alarm's, a cleared row per raised
// alarm of a judged group that has no finding now (its cell is 正常, or no longer one of the
// group's). Groups not judged keep their alarms. In group and cell order.
std::vector<journal::JournalRow> healthRows(const HealthJudgement& judgement, const journal::LastRows& last,
                                            const QDateTime& at);

// A change as the rows tell it, with the reasons of the judgement (the MQTT events).
struct HealthChange {
    journal::GroupRef group;
    int cell = 0;  // 0: the group's own findings
    HealthState state = HealthState::Normal;
    std::vector<std::string> reasons;  // none when 正常
    QDateTime time;
    std::string text;  // the row's
};
std::vector<HealthChange> healthChanges(const std::vector<journal::JournalRow>& rows,
                                        const HealthJudgement& judgement);

// One group's text, to go out once its mark is claimed.
struct HealthText {
    int tsId = 0;
    int groupId = 0;
    std::int64_t rowId = 0;  // the newest row it tells of
    std::string text;
};
// The texts due `today`: per judged group whose cells at 告警 were raised to it after the
// group's mark, when its mark is not of today. `last` is the journal as the judgement left it.
std::vector<HealthText> healthTexts(const HealthJudgement& judgement, const journal::LastRows& last,
                                    const store::HealthTextMarkMap& marks, QDate today);
// "一号变电站-1#电池组 健康 告警 第5、7节: 第5节 内阻超基准 +52.1%；第7节 内阻超基准 +50.3%": the cells
// first, so that an SMS cut at its length still names them all; one finding alone is not
// repeated ("... 健康 告警 第5节: 内阻超基准 +52.1%"), the group's own come first without a cell.
std::string healthAlarmText(const journal::GroupRef& g, const std::vector<HealthFinding>& alarms);

// The store side of a judgement, on the connections of one thread: the rows
// (AlarmJournal::recordRows), then, when `marks` is given (texts wanted), the texts due, each
// claimed in `marks` before it is handed back (a mark that cannot be kept sends no text, and is
// said in the global log). `error` is the journal's failure (no texts then).
journal::JournalWork settleHealth(journal::AlarmJournal& journal, store::HealthTextMarks* marks,
                                  const HealthJudgement& judgement, const QDateTime& at);

}  // namespace bm::health
