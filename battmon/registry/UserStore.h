#pragma once
// Users, their password entries and the login, on "Data/UserFileData.dat".
//
// Messages go through bm::dialogs() like the other registry operations: refusals are
// information boxes ("提示"), failures error boxes ("错误提示") with the operation's prefix.
// No password, typed or stored, is ever shown or logged.
#include <filesystem>
#include <string>
#include <vector>

#include "registry/RecordFile.h"
#include "registry/Records.h"

namespace bm {

enum class UserOpResult {
    Done,
    Incomplete,        // a field was empty
    BlankName,         // add: the name is blanks only; the dialog clears and focuses it
    BlankPassword,     // the (new) password is blanks only; the dialog clears it and its confirmation
    NameTaken,         // add: the name exists; the dialog clears and focuses the name
    PasswordMismatch,  // password and confirmation differ; the dialog clears them
    WrongPassword,     // change: the old password is wrong; the dialog clears all three
    Declined,          // change: the user answered No to the confirmation; the dialog closes
    Failed,            // a file error (shown)
};

enum class LoginResult { LoggedIn, NoUserFile, WrongNameOrPassword, Failed };

// Text for a UserType in lists.
std::string userTypeText(std::int32_t userType);  // "管理员" for 1, else "操作员"

// One row of the user window: name and type text.
struct UserRow {
    std::string name;
    std::string type;
};
// Administrators see every user; an operator sees only himself, as "操作员".
std::vector<UserRow> userRows(const std::vector<TUserRecord>& users, const TUserRecord& current);

// The user window's checks before a delete; shows the refusal and returns false.
// `selected` is the selected row or nullptr; `listed` the number of rows in the list.
bool checkUserDeletable(const UserRow* selected, std::size_t listed, const std::vector<TUserRecord>& users);

class UserStore {
public:
    explicit UserStore(std::filesystem::path dataDir);
    UserStore();  // the program root's "Data"

    RecordFile recordFile() const;
    bool fileExists() const;
    // What the user window does on creation: the file, created empty when missing. Throws RecordFileError.
    void openUserFile() const;

    // All users in file order; a missing file has none. Throws RecordFileError.
    std::vector<TUserRecord> ListUsers() const;

    // `typeText` "管理员" makes an administrator, any other text an operator.
    UserOpResult AddUser(const std::string& name, const std::string& password, const std::string& confirmation,
                         const std::string& typeText) const;
    // Removes every record with that name.
    UserOpResult DeleteUser(const std::string& name) const;
    // Asks "确定修改密码？" before writing.
    UserOpResult ChangePassword(const std::string& name, const std::string& oldPassword,
                                const std::string& newPassword, const std::string& confirmation) const;

    // Checks name and password; on success CurUser is the user's record and an entry of an
    // older file is replaced by a marked one. Shows the failure messages.
    LoginResult Login(const std::string& name, const std::string& password) const;

private:
    std::filesystem::path dataDir_;
};

}  // namespace bm
