/*
 * Keeps the user accounts in a fixed-size record file and implements adding, deleting, password
 * change and login on it. The write operations follow one pattern: check the input, prepare the
 * file for writing, change the records, and turn an exception into an error box plus a Failed
 * result. The store holds just the folder path, so each operation reads the file again. A
 * successful login sets the global CurUser, which the user window relies on for its rights.
 */
#include "registry/UserStore.h"

#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"
#include "registry/Conversions.h"
#include "registry/PasswordEntry.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"

namespace bm {
namespace {

// Also serves as a key: AddUser and checkUserDeletable compare type texts with it, so the wording
// must stay equal to what callers pass in.
constexpr const char* kAdminText = "管理员";
constexpr const char* kOperatorText = "操作员";
constexpr const char* kMismatch = "两次输入密码不一致，请重新输入密码!";
constexpr const char* kBlankName = "用户名不能为空。";
constexpr const char* kBlankPassword = "密码不能为空。";

// Names are stored trimmed and cut; comparing the stored form keeps names unique even when
// a typed name is longer than the field.
std::string storedName(const std::string& typed) { return fieldText(typed, kUserNameCap); }

// Shows the text and hands the code back, so a check can refuse in a single return statement.
UserOpResult refuse(const char* text, UserOpResult why)
{
    showInfo(kPromptCaption, text);
    return why;
}

}  // namespace

std::string userTypeText(std::int32_t userType) { return userType == kAdministrator ? kAdminText : kOperatorText; }

std::vector<UserRow> userRows(const std::vector<TUserRecord>& users, const TUserRecord& current)
{
    if (!isAdministrator(current)) return {{current.UserName, kOperatorText}};
    std::vector<UserRow> rows;
    for (const auto& u : users) rows.push_back({u.UserName, userTypeText(u.UserType)});
    return rows;
}

bool checkUserDeletable(const UserRow* selected, std::size_t listed, const std::vector<TUserRecord>& users)
{
    // The first matching rule decides the message. With one administrator and one operator listed,
    // `admins` is 1: deleting the operator passes, deleting the administrator is refused.
    const char* refusal = nullptr;
    std::size_t admins = 0;
    for (const auto& u : users) admins += u.UserType == kAdministrator ? 1 : 0;
    if (!selected)
        refusal = "请选择要删除的用户";
    else if (listed == 1)
        refusal = "只有一个用户不可删除";
    else if (admins == 1 && selected->type == kAdminText)
        refusal = "只有一个管理员用户不可删除管理员用户";
    if (refusal) showInfo(kPromptCaption, refusal);
    return refusal == nullptr;
}

UserStore::UserStore(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
UserStore::UserStore() : UserStore(dataDirPath()) {}

// Built anew from the path on each call, so copies of a store work on the same file.
RecordFile UserStore::recordFile() const { return {dataDir_ / "UserFileData.dat", TUserRecord::kSize, true}; }
bool UserStore::fileExists() const { return recordFile().exists(); }
void UserStore::openUserFile() const { recordFile().Create(true); }
std::vector<TUserRecord> UserStore::ListUsers() const { return recordFile().Read<TUserRecord>(); }

UserOpResult UserStore::AddUser(const std::string& name, const std::string& password, const std::string& confirmation,
                                const std::string& typeText) const
{
    if (name.empty() || password.empty() || confirmation.empty() || typeText.empty())
        return refuse("请把用户的添加信息填写完整。", UserOpResult::Incomplete);
    // Names and passwords are used trimmed: blanks alone would make a user nobody can name.
    if (trim(name).empty()) return refuse(kBlankName, UserOpResult::BlankName);
    if (trim(password).empty()) return refuse(kBlankPassword, UserOpResult::BlankPassword);
    try {
        const std::string stored = storedName(name);
        for (const auto& u : ListUsers())
            if (u.UserName == stored) return refuse("用户名已存在,请重新输入用户名", UserOpResult::NameTaken);
        // Tested after the name, so a taken name is reported first even when the two passwords
        // differ as well.
        if (password != confirmation) return refuse(kMismatch, UserOpResult::PasswordMismatch);
        TUserRecord r;
        r.UserName = stored;
        r.PassWord = makePasswordEntry(password);
        // The text is matched exactly; anything but the administrator text gives the lower right.
        r.UserType = typeText == kAdminText ? kAdministrator : kOperator;
        recordFile().prepareWrite();
        recordFile().append(encode(r));
        return UserOpResult::Done;
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string("添加用户异常。异常信息:") + e.what());
        return UserOpResult::Failed;
    }
}

UserOpResult UserStore::DeleteUser(const std::string& name) const
{
    try {
        recordFile().prepareWrite();
        std::vector<std::vector<std::uint8_t>> kept;
        // Works on the raw bytes and decodes them just to compare names, so the kept records go
        // back unchanged. Each record with the name is dropped, and a name that matches nothing
        // still ends in Done.
        for (auto& b : recordFile().readAll())
            if (decodeUser(b).UserName != name) kept.push_back(std::move(b));
        recordFile().replaceAll(kept);
        return UserOpResult::Done;
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string("删除用户异常。异常信息:") + e.what());
        return UserOpResult::Failed;
    }
}

UserOpResult UserStore::ChangePassword(const std::string& name, const std::string& oldPassword,
                                       const std::string& newPassword, const std::string& confirmation) const
{
    if (name.empty() || oldPassword.empty() || newPassword.empty() || confirmation.empty())
        return refuse(kBlankPassword, UserOpResult::Incomplete);
    if (trim(newPassword).empty()) return refuse(kBlankPassword, UserOpResult::BlankPassword);
    try {
        auto users = ListUsers();
        // `k` is both the index in the list and the record's position in the file, which writeAt
        // needs below. Reaching users.size() means no such user, and that test must come first to
        // keep users[k] in range.
        std::size_t k = 0;
        while (k < users.size() && users[k].UserName != name) ++k;
        if (k == users.size() || !verifyPassword(users[k].PassWord, oldPassword))
            return refuse("原密码输入错误,请重新输入!", UserOpResult::WrongPassword);
        if (newPassword != confirmation) return refuse(kMismatch, UserOpResult::PasswordMismatch);
        recordFile().prepareWrite();  // before the question: a folder we cannot write fails first
        if (!confirmPrompt("确定修改密码？"))
            return UserOpResult::Declined;
        // Just the password entry is replaced; name and type are written back as they were read.
        users[k].PassWord = makePasswordEntry(newPassword);
        recordFile().writeAt(k, encode(users[k]));
        return UserOpResult::Done;
    } catch (const std::exception& e) {
        showError(kErrorCaption, std::string("修改密码异常。异常信息:") + e.what());
        return UserOpResult::Failed;
    }
}

LoginResult UserStore::Login(const std::string& name, const std::string& password) const
{
    // Without this test a missing file would read as a file with no users and be reported as a
    // wrong name or password.
    if (!fileExists()) {
        showError(kErrorCaption, "用户验证信息不存在");
        return LoginResult::NoUserFile;
    }
    try {
        // Stored names are trimmed, so the typed one is trimmed to match; the password is passed
        // on as typed.
        const std::string wanted = trim(name);
        const RecordFile file = recordFile();
        auto users = file.Read<TUserRecord>();
        for (std::size_t k = 0; k < users.size(); ++k) {
            auto& u = users[k];
            // A mismatch moves on to the next record instead of failing at once, so if a name
            // occurs twice, either record's password logs in.
            if (u.UserName != wanted || !verifyPassword(u.PassWord, password)) continue;
            // An unmarked entry is replaced here because the typed password is at hand and has
            // just been verified.
            if (!isMarkedEntry(u.PassWord)) {
                u.PassWord = makePasswordEntry(password);
                // Has its own try so that a failed write does not reach the outer handler and turn
                // a correct login into Failed.
                try {
                    file.writeAt(k, encode(u));
                } catch (const std::exception& e) {
                    // The user is who he says; the entry stays in the older form until next time.
                    WriteGlobalLog(std::string("password entry of user ") + u.UserName + " not upgraded: " + e.what());
                }
            }
            // Set after the replacement, so CurUser carries the new entry, even when writing it to
            // the file failed.
            CurUser = u;
            return LoginResult::LoggedIn;
        }
    } catch (const std::exception& e) {
        showError(kErrorCaption, e.what());
        return LoginResult::Failed;
    }
    // Reached for an unknown name as well as a wrong password; the message does not tell which.
    showError(kErrorCaption, "用户名或密码错误");
    return LoginResult::WrongNameOrPassword;
}

}  // namespace bm
