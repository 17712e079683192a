#include <gtest/gtest.h>

#include "platform/Dialogs.h"
#include "support/RecordingDialogs.h"

TEST(Dialogs, WithoutAnInstalledImplementationQuestionsGetTheSafeAnswer)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bm::AskYesNo("提示", "确定删除吗?"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "提示: 确定删除吗?\n");
}

TEST(Dialogs, RecordingDialogsSeesTheExactTextAndRestoresThePreviousOne)
{
    {
        bmtest::RecordingDialogs rec;
        rec.answers.push_back(bm::DlgResult::No);
        bm::ShowError("错误提示", "失败");
        EXPECT_FALSE(bm::AskYesNo("提示", "继续?"));
        ASSERT_EQ(rec.shown.size(), 2u);
        EXPECT_EQ(rec.shown[0].caption, "错误提示");
        EXPECT_EQ(rec.shown[0].icon, bm::DlgIcon::Error);
    }
    testing::internal::CaptureStderr();
    bm::ShowMessage("x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x\n");
}
