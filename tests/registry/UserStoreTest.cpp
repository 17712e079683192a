// Users, password entries and the login against real files.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "platform/Gbk.h"
#include <sys/stat.h>

#include "registry/PasswordEntry.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "registry/UserStore.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::readFileBytes;
using bmtest::writeFileBytes;

namespace {

// Tests hash many passwords: the smallest Argon2id cost keeps them quick.
class UserTest : public ::testing::Test {
protected:
    // Login writes the global CurUser, so it is emptied here; otherwise a user from an earlier
    // test would still be logged in.
    void SetUp() override
    {
        setPasswordCost(PasswordCost::Minimal);
        CurUser = {};
    }
    // The cost is one setting for the whole process, so it goes back to Interactive for the tests
    // that follow.
    void TearDown() override { setPasswordCost(PasswordCost::Interactive); }

    // Declared first, so it is built before the store and destroyed after it; the store finds its
    // file under this root.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    UserStore users;

    std::filesystem::path userPath() const { return root / "Data/UserFileData.dat"; }
    fx::Bytes passwordField(std::size_t record) const { return readFileBytes(userPath()).substr(record * 48 + 11, 31); }
    // Reads the entry back through the store. at() throws when the record is missing, which fails
    // the test instead of reading past the end.
    std::string Entry(std::size_t record) const { return users.ListUsers().at(record).PassWord; }

    // Compares the boxes shown since the last call and then forgets them, so each call covers just
    // the steps before it. An empty list states that no box came up.
    void expectBoxes(const std::vector<std::string>& texts)
    {
        EXPECT_EQ(dialogs.texts(), texts);
        dialogs.shown.clear();
    }
};

}  // namespace

TEST(PasswordEntry, MarkedEntryFitsTheFieldAndVerifies)
{
    // Both costs must give 30 characters, because the record's password field holds a length byte
    // and 30 bytes, whichever cost was used.
    for (auto cost : {PasswordCost::Minimal, PasswordCost::Interactive}) {
        setPasswordCost(cost);
        // Blanks around the password are trimmed when the entry is made and again when it is
        // checked, so the differently padded text below still matches.
        const std::string e = makePasswordEntry("  s3cret  ");
        EXPECT_EQ(e.size(), 30u);
        EXPECT_EQ(e[0], '$');
        EXPECT_TRUE(isMarkedEntry(e));
        EXPECT_TRUE(verifyPassword(e, "s3cret"));
        EXPECT_TRUE(verifyPassword(e, " s3cret\t"));
        EXPECT_FALSE(verifyPassword(e, "s3creT"));
        EXPECT_FALSE(verifyPassword(e, ""));
    }
    setPasswordCost(PasswordCost::Interactive);
}

// Because of the salt, two entries cannot be compared to find out whether their passwords are
// equal; verifyPassword has to do the check.
TEST(PasswordEntry, SaltMakesEveryEntryDifferent)
{
    setPasswordCost(PasswordCost::Minimal);
    EXPECT_NE(makePasswordEntry("same"), makePasswordEntry("same"));
    setPasswordCost(PasswordCost::Interactive);
}

// Making and checking must cut at the same byte, or a user with a long password could not log in
// with the very text that was set.
TEST(PasswordEntry, ChineseAndOverlongPasswordsAreCutTo30BytesOnBothSides)
{
    setPasswordCost(PasswordCost::Minimal);
    const std::string longPw = "密码一二三四五六七八九十一二三四五六七八";  // 40 bytes in 936
    const std::string e = makePasswordEntry(longPw);
    EXPECT_TRUE(verifyPassword(e, longPw));
    EXPECT_TRUE(verifyPassword(e, "密码一二三四五六七八九十一二三"));  // its first 30 bytes
    // 14 characters make 28 bytes, one character short of the cut, so this must fail while the 15
    // characters above pass.
    EXPECT_FALSE(verifyPassword(e, "密码一二三四五六七八九十一二"));
    setPasswordCost(PasswordCost::Interactive);
}

TEST(PasswordEntry, PlainEntriesOfOlderFilesVerifyByTheirText)
{
    // A marked entry has 30 characters: '$', a known cost letter and base64url text. The four
    // cases break one rule or more: no '$', too short, a wrong letter at full length, and a '!'
    // outside the alphabet at full length. What fails the test is treated as plain text.
    EXPECT_FALSE(isMarkedEntry("123456"));
    EXPECT_FALSE(isMarkedEntry("$abc"));
    EXPECT_FALSE(isMarkedEntry("$x" + std::string(28, 'A')));  // unknown cost letter
    EXPECT_FALSE(isMarkedEntry("$m" + std::string(27, 'A') + "!"));
    EXPECT_TRUE(verifyPassword("123456", " 123456 "));
    EXPECT_FALSE(verifyPassword("123456", "12345"));
    EXPECT_TRUE(verifyPassword("", "   "));
}

TEST_F(UserTest, AddUser_WritesNameMarkedEntryAndType)
{
    users.openUserFile();
    // '!' is in no other byte of the file (names, lengths, base64url entries): a password with it
    // cannot be found there by chance, only by being stored in clear.
    EXPECT_EQ(users.AddUser(" 管理员 ", "pw!", "pw!", "管理员"), UserOpResult::Done);
    EXPECT_EQ(users.AddUser("op", "pw2!", "pw2!", "anything"), UserOpResult::Done);
    expectBoxes({});
    // A record takes 48 bytes: name length and 10 name bytes from 0, password length and 30 bytes
    // from 11, two padding bytes at 42, and the type as four bytes from 44. Two users therefore
    // make 96 bytes.
    const fx::Bytes file = readFileBytes(userPath());
    ASSERT_EQ(file.size(), 96u);
    // The length byte is 6: three characters of two bytes each in GBK, with the blanks around the
    // typed name already gone.
    EXPECT_EQ(file.substr(0, 7), "\x06" + fx::kGuanLiYuanGbk);
    EXPECT_EQ(file[11], 30);
    // Type 1, administrator, as a little-endian 32-bit number. The explicit length 4 is needed
    // because the zero bytes would otherwise end the string early.
    EXPECT_EQ(file.substr(44, 4), fx::Bytes("\x01\x00\x00\x00", 4));
    // The second record starts at 48. Its type text "anything" names no role and is stored as 0,
    // the operator.
    EXPECT_EQ(file.substr(48 + 44, 4), fx::Bytes("\x00\x00\x00\x00", 4));
    EXPECT_TRUE(verifyPassword(Entry(0), "pw!"));
    EXPECT_TRUE(verifyPassword(Entry(1), "pw2!"));
    EXPECT_TRUE(isMarkedEntry(Entry(0)));
    EXPECT_TRUE(isMarkedEntry(Entry(1)));
    EXPECT_EQ(file.find('!'), std::string::npos);  // never in clear
}

TEST_F(UserTest, AddUser_LongNameIsCutTo10BytesAndLogsInSo)
{
    users.openUserFile();
    // Twelve letters go in and the field keeps ten, so the user has to log in as "abcdefghij".
    EXPECT_EQ(users.AddUser("abcdefghijkl", "pw", "pw", "操作员"), UserOpResult::Done);
    EXPECT_EQ(users.ListUsers().at(0).UserName, "abcdefghij");
    EXPECT_EQ(users.Login("abcdefghij", "pw"), LoginResult::LoggedIn);
    // The stored form is what must be unique.
    EXPECT_EQ(users.AddUser("abcdefghijXY", "pw", "pw", "操作员"), UserOpResult::NameTaken);
    expectBoxes({"用户名已存在,请重新输入用户名"});
}

TEST_F(UserTest, AddUser_Refusals)
{
    users.openUserFile();
    ASSERT_EQ(users.AddUser("a", "pw", "pw", "管理员"), UserOpResult::Done);
    // The name is trimmed to the existing "a" and the passwords differ as well, so NameTaken
    // proves which check runs first.
    EXPECT_EQ(users.AddUser(" a ", "x", "y", "管理员"), UserOpResult::NameTaken);  // name checked first
    // The two passwords are compared with their blanks, although trimming would make them equal
    // when the entry is built.
    EXPECT_EQ(users.AddUser("b", "pw", "pw ", "管理员"), UserOpResult::PasswordMismatch);  // as typed
    EXPECT_EQ(users.AddUser("b", "", "", "管理员"), UserOpResult::Incomplete);
    expectBoxes({"用户名已存在,请重新输入用户名", "两次输入密码不一致，请重新输入密码!", "请把用户的添加信息填写完整。"});
    EXPECT_EQ(users.ListUsers().size(), 1u);
}

TEST_F(UserTest, Login_WithoutUserFileSaysSo)
{
    // openUserFile is left out on purpose: nothing has created the file yet, which is a different
    // result from a wrong name.
    EXPECT_EQ(users.Login("a", "b"), LoginResult::NoUserFile);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "错误提示");
    EXPECT_EQ(dialogs.shown[0].text, "用户验证信息不存在");
    EXPECT_EQ(dialogs.shown[0].icon, DlgIcon::Error);
}

TEST_F(UserTest, Login_WrongNameOrPasswordAndTrimmedName)
{
    users.openUserFile();
    ASSERT_EQ(users.AddUser("admin", "pw", "pw", "管理员"), UserOpResult::Done);
    EXPECT_EQ(users.Login("admin", "bad"), LoginResult::WrongNameOrPassword);
    EXPECT_EQ(users.Login("nobody", "pw"), LoginResult::WrongNameOrPassword);
    // A wrong password and an unknown name give the same text, so the box does not reveal which of
    // the two was wrong.
    expectBoxes({"用户名或密码错误", "用户名或密码错误"});
    EXPECT_EQ(users.Login("  admin ", "pw"), LoginResult::LoggedIn);
    expectBoxes({});
    // CurUser carries the name as stored, without the blanks that were typed.
    EXPECT_EQ(CurUser.UserName, "admin");
    EXPECT_EQ(CurUser.UserType, 1);
}

TEST_F(UserTest, Login_OlderPlainEntryIsUpgradedInPlaceKeepingOtherBytes)
{
    // Two plain records; the one that logs in is the second, so an upgrade written at the wrong
    // offset would damage the first and show up below.
    const auto older = fx::userBytes("zhang", "123456", 0) + fx::userBytes("li", "abc", 1);
    writeFileBytes(userPath(), older);
    EXPECT_EQ(users.Login("li", "abc"), LoginResult::LoggedIn);
    const fx::Bytes now = readFileBytes(userPath());
    EXPECT_EQ(now.substr(0, 48), older.substr(0, 48));  // the other user is untouched
    EXPECT_EQ(now.substr(48, 11), older.substr(48, 11));
    // 48 + 42 = 90, so this compares the last six bytes. Bytes 59 to 89, the password field, are
    // left out of the comparisons since they are meant to change.
    EXPECT_EQ(now.substr(48 + 42), older.substr(48 + 42));  // padding and type
    EXPECT_TRUE(isMarkedEntry(Entry(1)));
    EXPECT_TRUE(verifyPassword(Entry(1), "abc"));
    // CurUser must hold the new entry too, not the plain text that was read before the upgrade.
    EXPECT_TRUE(isMarkedEntry(CurUser.PassWord));
    // Logs in again with the same password, now against the marked entry.
    EXPECT_EQ(users.Login("li", "abc"), LoginResult::LoggedIn);
    EXPECT_EQ(users.Login("zhang", "123456"), LoginResult::LoggedIn);
    EXPECT_TRUE(isMarkedEntry(Entry(0)));
}

TEST_F(UserTest, ChangePassword_TwiceAsksForTheCurrentOne)
{
    users.openUserFile();
    ASSERT_EQ(users.AddUser("a", "one", "one", "操作员"), UserOpResult::Done);
    // No answer is queued, and the recorder's own reply to the question lets the change go ahead.
    EXPECT_EQ(users.ChangePassword("a", "one", "two", "two"), UserOpResult::Done);
    expectBoxes({"确定修改密码？"});
    // The old password is checked against what the file holds now, so "one" is refused once "two"
    // has replaced it, and no question is asked.
    EXPECT_EQ(users.ChangePassword("a", "one", "three", "three"), UserOpResult::WrongPassword);
    EXPECT_EQ(users.ChangePassword("a", "two", "three", "three"), UserOpResult::Done);
    expectBoxes({"原密码输入错误,请重新输入!", "确定修改密码？"});
    EXPECT_EQ(users.Login("a", "three"), LoginResult::LoggedIn);
}

TEST_F(UserTest, ChangePassword_RefusalsAndNo)
{
    writeFileBytes(userPath(), fx::userBytes("a", "old", 0));
    // The new password is empty and also differs from its repetition, so Incomplete shows that the
    // empty check comes before the comparison.
    EXPECT_EQ(users.ChangePassword("a", "old", "", "x"), UserOpResult::Incomplete);
    EXPECT_EQ(users.ChangePassword("a", "old", "new", "New"), UserOpResult::PasswordMismatch);
    // The queued No serves one question; the last call in this test finds the queue empty and goes
    // through.
    dialogs.answers.push_back(DlgResult::No);
    EXPECT_EQ(users.ChangePassword("a", "old", "new", "new"), UserOpResult::Declined);
    expectBoxes({"密码不能为空。", "两次输入密码不一致，请重新输入密码!", "确定修改密码？"});
    // The old password was right, yet a declined change must leave the plain entry as it was,
    // without the upgrade a login would make.
    EXPECT_EQ(Entry(0), "old");
    // Yes writes a marked entry over the plain one.
    EXPECT_EQ(users.ChangePassword("a", "old", "new", "new"), UserOpResult::Done);
    EXPECT_TRUE(isMarkedEntry(Entry(0)));
    EXPECT_TRUE(verifyPassword(Entry(0), "new"));
}

TEST_F(UserTest, DeleteUser_RemovesEveryRecordOfThatName)
{
    // The two "a" records differ in password and type and lie on both sides of "b". Deletion goes
    // by name alone, and "b" must remain byte for byte.
    writeFileBytes(userPath(), fx::userBytes("a", "1", 1) + fx::userBytes("b", "2", 0) + fx::userBytes("a", "3", 0));
    EXPECT_EQ(users.DeleteUser("a"), UserOpResult::Done);
    EXPECT_EQ(readFileBytes(userPath()), fx::userBytes("b", "2", 0));
}

// Under umask 000 the file used to be 0666: password entries for everyone to read and write.
class UserFileMode : public UserTest {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so it has to be called by hand or the cost and
        // CurUser would not be reset.
        UserTest::SetUp();
        // With no mask, a new file gets exactly the mode its creator asks for, so 0600 has to come
        // from the code under test and not from the environment. The old mask is kept for
        // TearDown, as it belongs to the whole process.
        oldMask_ = ::umask(0);
    }
    void TearDown() override
    {
        ::umask(oldMask_);
        UserTest::TearDown();
    }
    unsigned mode() const
    {
        // perms::mask keeps the set-id and sticky bits along with the nine access bits, so a stray
        // one of those would fail the comparison as well.
        return static_cast<unsigned>(std::filesystem::status(userPath()).permissions() & std::filesystem::perms::mask);
    }

private:
    mode_t oldMask_ = 0;
};

TEST_F(UserFileMode, CreatedForItsOwnerOnlyByEveryWayOfMakingIt)
{
    users.openUserFile();
    EXPECT_EQ(mode(), 0600u);
    // Removed before each further way of creating it; otherwise the next check would just see the
    // mode of the file already there.
    std::filesystem::remove(userPath());
    EXPECT_EQ(users.AddUser("a", "1", "1", "管理员"), UserOpResult::Done);  // appended to a missing file
    EXPECT_EQ(mode(), 0600u);
    std::filesystem::remove(userPath());
    RecordStore(root / "Data").userRecordFile().replace(std::vector<TUserRecord>{});  // rewritten from nothing
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(UserFileMode, RewritesKeepTheModeTheFileHas)
{
    writeFileBytes(userPath(), fx::userBytes("a", "1", 1) + fx::userBytes("b", "2", 0));
    // 0640 is neither the 0600 of a new file nor the 0666 of an unmasked one, so a rewrite that
    // sets its own mode would be noticed.
    std::filesystem::permissions(userPath(), static_cast<std::filesystem::perms>(0640));
    EXPECT_EQ(users.DeleteUser("b"), UserOpResult::Done);
    EXPECT_EQ(mode(), 0640u);
    EXPECT_EQ(users.ChangePassword("a", "1", "2", "2"), UserOpResult::Done);
    EXPECT_EQ(mode(), 0640u);
}

TEST_F(UserTest, FileErrors_ShowTheOperationsPrefix)
{
    // A directory in the file's place makes reading and writing fail, even for a root user, whom
    // removed permissions would not stop.
    std::filesystem::create_directories(userPath());
    EXPECT_EQ(users.AddUser("a", "pw", "pw", "管理员"), UserOpResult::Failed);
    EXPECT_EQ(users.DeleteUser("a"), UserOpResult::Failed);
    EXPECT_EQ(users.ChangePassword("a", "1", "2", "2"), UserOpResult::Failed);
    ASSERT_EQ(dialogs.shown.size(), 3u);
    // rfind with position 0 asks whether the text starts with the prefix; what follows is the
    // error's own message, which the test leaves open.
    EXPECT_EQ(dialogs.shown[0].text.rfind("添加用户异常。异常信息:", 0), 0u);
    EXPECT_EQ(dialogs.shown[1].text.rfind("删除用户异常。异常信息:", 0), 0u);
    EXPECT_EQ(dialogs.shown[2].text.rfind("修改密码异常。异常信息:", 0), 0u);
    for (const auto& b : dialogs.shown) EXPECT_EQ(b.caption, "错误提示");
}

TEST(UserRoles, AdministratorSeesEveryoneOperatorOnlyHimself)
{
    std::vector<TUserRecord> all(3);
    all[0].UserName = "admin";
    all[0].UserType = 1;
    all[1].UserName = "op";
    all[2].UserName = "odd";
    // 7 is neither role. Such a record must be listed as an operator and not be dropped or taken
    // for an administrator.
    all[2].UserType = 7;
    const auto rows = userRows(all, all[0]);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, "管理员");
    EXPECT_EQ(rows[1].type, "操作员");
    EXPECT_EQ(rows[2].type, "操作员");
    // The second argument is the user who is looking: an operator gets one row, his own, out of
    // the same three records.
    const auto mine = userRows(all, all[1]);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].name, "op");
    EXPECT_EQ(mine[0].type, "操作员");
}

// One user list and selection for checkUserDeletable. User i gets types[i], where 1 is an
// administrator, and selectedRow indexes the same list.
struct DeleteCase {
    const char* label;
    int selectedRow;  // -1: none
    std::vector<std::int32_t> types;
    const char* refusal;  // nullptr: allowed
};
// GoogleTest finds this overload by the argument's type and prints the label when a case fails,
// instead of the bytes of the struct.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.label; }

class UserDelete : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(UserDelete, ChecksComeInOrder)
{
    bmtest::RecordingDialogs dialogs;
    const auto& c = GetParam();
    std::vector<TUserRecord> users(c.types.size());
    std::vector<UserRow> rows;
    for (std::size_t i = 0; i < users.size(); ++i) {
        users[i].UserName = "u" + std::to_string(i);
        users[i].UserType = c.types[i];
        rows.push_back({users[i].UserName, userTypeText(c.types[i])});
    }
    // Taken after the loop, because push_back may move the rows and leave an earlier pointer
    // dangling.
    const UserRow* selected = c.selectedRow < 0 ? nullptr : &rows[static_cast<std::size_t>(c.selectedRow)];
    EXPECT_EQ(checkUserDeletable(selected, rows.size(), users), c.refusal == nullptr);
    // An allowed deletion shows no box here: asking for confirmation is not part of this check.
    EXPECT_EQ(dialogs.texts(), c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
}

// OnlyUser is also the last administrator, so its text shows that the row count is checked first.
// With types {1, 0} row 0 is refused but row 1 may go; with {1, 1, 0} row 0 may go too, since
// another administrator remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDelete,
    ::testing::Values(DeleteCase{"NothingSelected", -1, {1, 0}, "请选择要删除的用户"},
                      DeleteCase{"OnlyUser", 0, {1}, "只有一个用户不可删除"},
                      DeleteCase{"LastAdministrator", 0, {1, 0}, "只有一个管理员用户不可删除管理员用户"},
                      DeleteCase{"OperatorWithTwoRows", 1, {1, 0}, nullptr},
                      DeleteCase{"OneOfTwoAdministrators", 0, {1, 1, 0}, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });
