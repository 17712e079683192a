#pragma once
// The stored form of a password in the user file's 30-byte PassWord field.
//
// A marked entry is exactly 30 ASCII bytes:
//     '$'  cost letter  base64url(salt[8] || hash[13])        1 + 1 + 28 = 30
// hash = the first 13 bytes of Argon2id (libsodium crypto_pwhash, 16-byte output) of the
// password's code page 936 bytes, with the 16-byte salt salt[8] || "BattMon1". The field
// leaves room for 21 bytes after the marker: 8 random salt bytes keep salts unique across
// entries, and 104 bits of hash are far beyond guessing at Argon2id's cost. The cost letter
// names the opslimit/memlimit pair the entry was made with, so entries stay verifiable if
// the cost of new entries changes.
// Anything else in the field is an entry of an older file: the password itself, in clear.
#include <string>

namespace bm {

enum class PasswordCost {
    Interactive,  // 'i': libsodium's interactive limits; what the program writes
    Minimal,      // 'm': the smallest limits; for tests, which hash many passwords
};

// Cost of the entries made from now on (process-wide).
void setPasswordCost(PasswordCost cost);

// The password as stored and compared: trimmed, cut to 30 bytes of code page 936.
std::string normalPassword(const std::string& typed);

// A new marked entry for the typed password (normalised first).
std::string makePasswordEntry(const std::string& typed);

bool isMarkedEntry(const std::string& entry);

// Whether the typed password matches the entry, marked or plain.
bool verifyPassword(const std::string& entry, const std::string& typed);

}  // namespace bm
