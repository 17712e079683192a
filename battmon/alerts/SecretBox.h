#pragma once
// Passwords at rest in the settings files: sealed with a key kept in a file of the program root
// that only its owner may read. A sealed value reads "sealed:" followed by base64 text; any
// other value is taken as the password itself.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bm {

struct SecretError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kSecretKeyFile = "battmon.key";
inline constexpr const char* kSealedPrefix = "sealed:";

// programRoot() / kSecretKeyFile.
std::filesystem::path secretKeyPath();

bool isSealedSecret(const std::string& value);

// Seals plain under the key in keyFile, creating the key (mode 0600) when the file is missing.
// Throws SecretError when the key cannot be made or read.
std::string sealSecret(const std::string& plain, const std::filesystem::path& keyFile);

// The password a settings value stands for: a sealed value is opened with the key in keyFile,
// any other value is the password as written. Throws SecretError when a sealed value cannot be
// opened (no key, a key others may read, a damaged value, another key).
std::string openSecret(const std::string& value, const std::filesystem::path& keyFile);

// Overwrites a string's bytes before it is freed.
void wipeSecret(std::string& s);

}  // namespace bm
