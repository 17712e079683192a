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

constexpr const char* kAdminText = "管理员";
constexpr const char* kOperatorText = "操作员";
constexpr const char* kMismatch = "两次输入密码不一致，请重新输入密码!";
constexpr const char* kBlankName = "用户名不能为空。";
constexpr const char* kBlankPassword = "密码不能为空。";

// Names are stored trimmed and cut; comparing the stored form keeps names unique even when
// a typed name is longer than the field.
std::string StoredName(const std::string& typed) { return FieldText(typed, kUserNameCap); }

UserOpResult Refuse(const char* text, UserOpResult why)
{
    ShowInfo(kPromptCaption, text);
    return why;
}

}  // namespace

std::string UserTypeText(std::int32_t userType) { return userType == kAdministrator ? kAdminText : kOperatorText; }

std::vector<UserRow> UserRows(const std::vector<TUserRecord>& users, const TUserRecord& current)
{
    if (!IsAdministrator(current)) return {{current.UserName, kOperatorText}};
    std::vector<UserRow> rows;
    for (const auto& u : users) rows.push_back({u.UserName, UserTypeText(u.UserType)});
    return rows;
}

bool CheckUserDeletable(const UserRow* selected, std::size_t listed, const std::vector<TUserRecord>& users)
{
    const char* refusal = nullptr;
    std::size_t admins = 0;
    for (const auto& u : users) admins += u.UserType == kAdministrator ? 1 : 0;
    if (!selected)
        refusal = "请选择要删除的用户";
    else if (listed == 1)
        refusal = "只有一个用户不可删除";
    else if (admins == 1 && selected->type == kAdminText)
        refusal = "只有一个管理员用户不可删除管理员用户";
    if (refusal) ShowInfo(kPromptCaption, refusal);
    return refusal == nullptr;
}

UserStore::UserStore(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
UserStore::UserStore() : UserStore(DataDir()) {}

RecordFile UserStore::File() const { return {dataDir_ / "UserFileData.dat", TUserRecord::kSize, true}; }
bool UserStore::FileExists() const { return File().Exists(); }
void UserStore::OpenUserFile() const { File().Create(true); }
std::vector<TUserRecord> UserStore::ListUsers() const { return File().Read<TUserRecord>(); }

UserOpResult UserStore::AddUser(const std::string& name, const std::string& password, const std::string& confirmation,
                                const std::string& typeText) const
{
    if (name.empty() || password.empty() || confirmation.empty() || typeText.empty())
        return Refuse("请把用户的添加信息填写完整。", UserOpResult::Incomplete);
    // Names and passwords are used trimmed: blanks alone would make a user nobody can name.
    if (Trim(name).empty()) return Refuse(kBlankName, UserOpResult::BlankName);
    if (Trim(password).empty()) return Refuse(kBlankPassword, UserOpResult::BlankPassword);
    try {
        const std::string stored = StoredName(name);
        for (const auto& u : ListUsers())
            if (u.UserName == stored) return Refuse("用户名已存在,请重新输入用户名", UserOpResult::NameTaken);
        if (password != confirmation) return Refuse(kMismatch, UserOpResult::PasswordMismatch);
        TUserRecord r;
        r.UserName = stored;
        r.PassWord = MakePasswordEntry(password);
        r.UserType = typeText == kAdminText ? kAdministrator : kOperator;
        File().PrepareWrite();
        File().Append(Encode(r));
        return UserOpResult::Done;
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string("添加用户异常。异常信息:") + e.what());
        return UserOpResult::Failed;
    }
}

UserOpResult UserStore::DeleteUser(const std::string& name) const
{
    try {
        File().PrepareWrite();
        std::vector<std::vector<std::uint8_t>> kept;
        for (auto& b : File().ReadAll())
            if (DecodeUser(b).UserName != name) kept.push_back(std::move(b));
        File().ReplaceAll(kept);
        return UserOpResult::Done;
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string("删除用户异常。异常信息:") + e.what());
        return UserOpResult::Failed;
    }
}

UserOpResult UserStore::ChangePassword(const std::string& name, const std::string& oldPassword,
                                       const std::string& newPassword, const std::string& confirmation) const
{
    if (name.empty() || oldPassword.empty() || newPassword.empty() || confirmation.empty())
        return Refuse(kBlankPassword, UserOpResult::Incomplete);
    if (Trim(newPassword).empty()) return Refuse(kBlankPassword, UserOpResult::BlankPassword);
    try {
        auto users = ListUsers();
        std::size_t k = 0;
        while (k < users.size() && users[k].UserName != name) ++k;
        if (k == users.size() || !VerifyPassword(users[k].PassWord, oldPassword))
            return Refuse("原密码输入错误,请重新输入!", UserOpResult::WrongPassword);
        if (newPassword != confirmation) return Refuse(kMismatch, UserOpResult::PasswordMismatch);
        File().PrepareWrite();  // before the question: a folder we cannot write fails first
        if (!ConfirmPrompt("确定修改密码？"))
            return UserOpResult::Declined;
        users[k].PassWord = MakePasswordEntry(newPassword);
        File().WriteAt(k, Encode(users[k]));
        return UserOpResult::Done;
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, std::string("修改密码异常。异常信息:") + e.what());
        return UserOpResult::Failed;
    }
}

LoginResult UserStore::Login(const std::string& name, const std::string& password) const
{
    if (!FileExists()) {
        ShowError(kErrorCaption, "用户验证信息不存在");
        return LoginResult::NoUserFile;
    }
    try {
        const std::string wanted = Trim(name);
        const RecordFile file = File();
        auto users = file.Read<TUserRecord>();
        for (std::size_t k = 0; k < users.size(); ++k) {
            auto& u = users[k];
            if (u.UserName != wanted || !VerifyPassword(u.PassWord, password)) continue;
            if (!IsMarkedEntry(u.PassWord)) {
                u.PassWord = MakePasswordEntry(password);
                try {
                    file.WriteAt(k, Encode(u));
                } catch (const std::exception& e) {
                    // The user is who he says; the entry stays in the older form until next time.
                    WriteGlobalLog(std::string("password entry of user ") + u.UserName + " not upgraded: " + e.what());
                }
            }
            CurUser = u;
            return LoginResult::LoggedIn;
        }
    } catch (const std::exception& e) {
        ShowError(kErrorCaption, e.what());
        return LoginResult::Failed;
    }
    ShowError(kErrorCaption, "用户名或密码错误");
    return LoginResult::WrongNameOrPassword;
}

}  // namespace bm
