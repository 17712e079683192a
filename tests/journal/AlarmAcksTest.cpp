// The tone follows the raised alarms nobody acknowledged; a new alarm sounds again after an
// acknowledgement and after the sound was switched off.
#include <gtest/gtest.h>

#include "supervision/AlarmView.h"
#include "journal/AlarmAcks.h"

using namespace bm::journal;

namespace {

JournalRow Row(std::int64_t id, int ts, int group, int bit, JournalState s)
{
    JournalRow r;
    r.id = id;
    r.group = {ts, group, "站", "组"};
    r.bit = bit;
    r.state = s;
    return r;
}

TEST(AlarmAcks, OneTonePerGroupWithARaisedAlarmNobodyAcknowledged)
{
    AlarmAcks acks;
    bm::AlarmView view;
    EXPECT_EQ(acks.tonesPerTick(view.soundOn()), 0);
    EXPECT_TRUE(acks.journaled({Row(1, 1, 1, 0, JournalState::Raised), Row(2, 1, 1, 4, JournalState::Raised),
                                Row(3, 1, 2, 0, JournalState::Raised)}));
    EXPECT_EQ(acks.tonesPerTick(view.soundOn()), 2);  // two groups

    acks.acknowledged({1});
    EXPECT_EQ(acks.tonesPerTick(view.soundOn()), 2);  // group 1 still has row 2 waiting
    acks.acknowledged({2, 3});
    EXPECT_EQ(acks.tonesPerTick(view.soundOn()), 0);  // still in alarm, but seen: silent
    EXPECT_EQ(acks.waitingCount(), 0);

    // A new alarm after the acknowledgement sounds again.
    EXPECT_TRUE(acks.journaled({Row(4, 1, 1, 7, JournalState::Raised)}));
    EXPECT_EQ(acks.tonesPerTick(view.soundOn()), 1);
}

TEST(AlarmAcks, ClearedWithoutAcknowledgement_StopsSounding_ButStillWaits)
{
    AlarmAcks acks;
    acks.journaled({Row(1, 1, 1, 0, JournalState::Raised)});
    EXPECT_FALSE(acks.journaled({Row(2, 1, 1, 0, JournalState::Cleared), Row(3, 1, 1, -1, JournalState::Unlinked)}));
    EXPECT_EQ(acks.tonesPerTick(true), 0);
    EXPECT_EQ(acks.waitingCount(), 1);
    EXPECT_TRUE(acks.waiting(1));
}

TEST(AlarmAcks, SwitchedOff_SilentUntilTheNextNewAlarm)
{
    AlarmAcks acks;
    bm::AlarmView view;
    acks.journaled({Row(1, 1, 1, 0, JournalState::Raised)});
    view.toggleSound();
    EXPECT_EQ(acks.tonesPerTick(view.soundOn()), 0);
    EXPECT_FALSE(acks.journaled({Row(2, 1, 1, 4, JournalState::Cleared)}));
    EXPECT_FALSE(view.soundOn());
    if (acks.journaled({Row(3, 2, 1, 0, JournalState::Raised)})) view.newAlarmRaised();
    EXPECT_STREQ(view.soundCaption(), "关闭声音警报");
    EXPECT_EQ(acks.tonesPerTick(view.soundOn()), 2);
}

TEST(AlarmAcks, AtStart_WaitingRowsOfTheJournal_SoundOnlyWhileTheirBitIsStillRaised)
{
    AlarmAcks acks;
    acks.Reset({Row(7, 1, 1, 0, JournalState::Raised), Row(8, 1, 1, 4, JournalState::Raised),
                Row(9, 2, 1, 0, JournalState::Raised)},
               RaisedBits{{{1, 1}, 0x0010}});
    EXPECT_EQ(acks.waitingCount(), 3);
    EXPECT_EQ(acks.tonesPerTick(true), 1);  // only group 1's 组压 is raised now
}

TEST(AlarmAcks, AtStart_AWaitingCollectionAlarmSoundsWhileItIsStillRaised)
{
    const int groupvi = collectBit(bm::store::HistoryKind::GroupVi);
    const int event = collectBit(bm::store::HistoryKind::Event);
    AlarmAcks acks;
    acks.Reset({Row(7, 1, 1, groupvi, JournalState::Raised), Row(8, 2, 1, event, JournalState::Raised)}, RaisedBits{},
               RaisedCollections{{1, 1, groupvi}});
    EXPECT_EQ(acks.waitingCount(), 2);
    EXPECT_EQ(acks.tonesPerTick(true), 1);
    // Its clearing silences it, as for an alarm bit.
    acks.journaled({Row(9, 1, 1, groupvi, JournalState::Cleared)});
    EXPECT_EQ(acks.tonesPerTick(true), 0);
    EXPECT_EQ(acks.waitingCount(), 2);
}

TEST(AlarmAcks, AtStart_AWaitingHealthAlarmSoundsWhileItIsStillRaised)
{
    AlarmAcks acks;
    acks.Reset({Row(7, 1, 1, healthBit(5), JournalState::Raised), Row(8, 1, 2, healthBit(0), JournalState::Raised)},
               RaisedBits{{{1, 2}, 0x0001}}, RaisedCollections{}, RaisedHealth{{1, 1, healthBit(5)}});
    EXPECT_EQ(acks.waitingCount(), 2);
    EXPECT_EQ(acks.tonesPerTick(true), 1) << "group 2's health alarm cleared, whatever its alarm word";
    // A change between 关注 and 告警 is a new raised row: it sounds again; 正常 silences both.
    EXPECT_TRUE(acks.journaled({Row(9, 1, 1, healthBit(5), JournalState::Raised)}));
    acks.acknowledged({7});
    EXPECT_EQ(acks.tonesPerTick(true), 1);
    acks.journaled({Row(10, 1, 1, healthBit(5), JournalState::Cleared)});
    EXPECT_EQ(acks.tonesPerTick(true), 0);
}

}  // namespace
