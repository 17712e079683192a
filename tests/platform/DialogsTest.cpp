/*
 * Checks where message boxes and questions go when no window shows them. Without an installed
 * implementation the text goes to stderr and a question gets No; a RecordingDialogs takes over
 * while it lives and keeps what was shown.
 */
#include <gtest/gtest.h>

#include "platform/Dialogs.h"
#include "support/RecordingDialogs.h"

TEST(Dialogs, WithoutAnInstalledImplementationQuestionsGetTheSafeAnswer)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bm::askYesNo("提示", "确定删除吗?"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "提示: 确定删除吗?\n");
}

TEST(Dialogs, TextOnlyStderrDialogsPrintsTheBareTextAndDeclinesQuestions)
{
    bm::StderrDialogs d(bm::StderrDialogs::Lines::TextOnly);
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.message("错误提示", "失败", bm::DlgIcon::Error, bm::DlgButtons::Ok), bm::DlgResult::Ok);
    EXPECT_EQ(d.message("提示", "继续?", bm::DlgIcon::Question, bm::DlgButtons::YesNo), bm::DlgResult::No);
    // A question that offers Cancel is declined with Cancel, not with No.
    EXPECT_EQ(d.message("提示", "保存?", bm::DlgIcon::Question, bm::DlgButtons::YesNoCancel), bm::DlgResult::Cancel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "失败\n继续?\n保存?\n");
    EXPECT_EQ(d.input("输入", "密码", ""), std::nullopt);
}

TEST(Dialogs, RecordingDialogsSeesTheExactTextAndRestoresThePreviousOne)
{
    {
        bmtest::RecordingDialogs rec;
        // The answer is queued beforehand, as nobody is there to press a button.
        rec.answers.push_back(bm::DlgResult::No);
        bm::showError("错误提示", "失败");
        EXPECT_FALSE(bm::askYesNo("提示", "继续?"));
        ASSERT_EQ(rec.shown.size(), 2u);
        EXPECT_EQ(rec.shown[0].caption, "错误提示");
        EXPECT_EQ(rec.shown[0].icon, bm::DlgIcon::Error);
    }
    // The recorder is gone here, so the text lands on stderr again, this time without a caption.
    testing::internal::CaptureStderr();
    bm::ShowMessage("x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x\n");
}
