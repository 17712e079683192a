/*
 * Turns a typed password into the 30-byte text kept for a user, and checks typed passwords against
 * such text. Making and checking meet in hashWith: makePasswordEntry hashes with a fresh random
 * salt and encodes salt and hash together, while verifyPassword decodes an entry and hashes again
 * with the salt and cost letter found in it. Both normalise the typed text first, so the same
 * typing gives the same bytes on either path. The cost of new entries is one process-wide atomic
 * value.
 */
#include "registry/PasswordEntry.h"

#include <array>
#include <atomic>
#include <cstring>
#include <sodium.h>
#include <stdexcept>

#include "platform/Gbk.h"
#include "registry/Conversions.h"
#include "registry/Records.h"

namespace bm {
namespace {

constexpr std::size_t kSaltBytes = 8;
constexpr std::size_t kHashBytes = 13;
constexpr std::size_t kPackedBytes = kSaltBytes + kHashBytes;  // 21: base64 of it is 28 characters, no padding
constexpr std::size_t kEncodedChars = 28;
constexpr std::size_t kEntryBytes = 2 + kEncodedChars;
constexpr char kMarker = '$';
// Fills the 8 stored salt bytes up to the 16 that crypto_pwhash takes. It is part of every marked
// hash, so changing one byte here makes existing marked entries fail to verify.
constexpr std::array<unsigned char, 8> kSaltTail{'B', 'a', 't', 't', 'M', 'o', 'n', '1'};
static_assert(kEntryBytes <= kPassWordCap);
static_assert(kSaltBytes + kSaltTail.size() == crypto_pwhash_SALTBYTES);
static_assert(kHashBytes <= crypto_pwhash_BYTES_MIN);

std::atomic<PasswordCost> g_cost{PasswordCost::Interactive};

struct Limits {
    unsigned long long ops;
    std::size_t mem;
};

bool limitsOf(char letter, Limits& out)
{
    switch (letter) {
    case 'i': out = {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; return true;
    case 'm': out = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; return true;
    default: return false;
    }
}

// The function-local static runs sodium_init once, even when several threads arrive first
// together. A result of 1 means it was initialised already, hence the test for >= 0.
void initSodium()
{
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium cannot be initialised");
}

// Argon2id of the password with the given salt; false only when libsodium refuses (out of memory).
bool hashWith(const std::string& normal, const unsigned char* salt8, char letter, unsigned char* out13)
{
    Limits lim{};
    if (!limitsOf(letter, lim)) return false;
    std::array<unsigned char, crypto_pwhash_SALTBYTES> salt{};
    std::memcpy(salt.data(), salt8, kSaltBytes);
    std::memcpy(salt.data() + kSaltBytes, kSaltTail.data(), kSaltTail.size());
    const std::string bytes = toGbk(normal);
    std::array<unsigned char, crypto_pwhash_BYTES_MIN> full{};
    const int rc = crypto_pwhash(full.data(), full.size(), bytes.data(), bytes.size(), salt.data(), lim.ops, lim.mem,
                                 crypto_pwhash_ALG_ARGON2ID13);
    // Copied even when hashing failed, so callers must look at the result before using out13.
    std::memcpy(out13, full.data(), kHashBytes);
    sodium_memzero(full.data(), full.size());
    return rc == 0;
}

// On false, letter and packed may already have been written and mean nothing.
bool unpack(const std::string& entry, char& letter, std::array<unsigned char, kPackedBytes>& packed)
{
    if (entry.size() != kEntryBytes || entry[0] != kMarker) return false;
    letter = entry[1];
    Limits unused{};
    if (!limitsOf(letter, unused)) return false;
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(packed.data(), packed.size(), entry.data() + 2, kEncodedChars, nullptr, &len, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return false;
    // Given an end pointer, libsodium reports success even when it stopped at a foreign character,
    // so the length and the stopping place are both tested.
    return len == kPackedBytes && end == entry.data() + entry.size();
}

}  // namespace

void setPasswordCost(PasswordCost cost) { g_cost = cost; }

std::string normalPassword(const std::string& typed) { return cutToGbkBytes(trim(typed), kPassWordCap); }

std::string makePasswordEntry(const std::string& typed)
{
    initSodium();
    const char letter = g_cost.load() == PasswordCost::Minimal ? 'm' : 'i';
    std::array<unsigned char, kPackedBytes> packed{};
    randombytes_buf(packed.data(), kSaltBytes);
    if (!hashWith(normalPassword(typed), packed.data(), letter, packed.data() + kSaltBytes))
        throw std::runtime_error("password hashing failed (out of memory)");
    std::array<char, kEncodedChars + 1> text{};
    sodium_bin2base64(text.data(), text.size(), packed.data(), packed.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The braces matter: they give the two characters '$' and letter, where parentheses would mean
    // 36 copies of letter, '$' being 36.
    return std::string{kMarker, letter} + std::string(text.data(), kEncodedChars);
}

bool isMarkedEntry(const std::string& entry)
{
    char letter = 0;
    std::array<unsigned char, kPackedBytes> packed{};
    return unpack(entry, letter, packed);
}

bool verifyPassword(const std::string& entry, const std::string& typed)
{
    initSodium();
    const std::string normal = normalPassword(typed);
    char letter = 0;
    std::array<unsigned char, kPackedBytes> packed{};
    if (!unpack(entry, letter, packed)) {
        // An older file's entry: the password in clear.
        return entry.size() == normal.size() && sodium_memcmp(entry.data(), normal.data(), normal.size()) == 0;
    }
    std::array<unsigned char, kHashBytes> hash{};
    // Uses the letter from the entry, not g_cost, so a later setPasswordCost does not affect
    // entries already made.
    if (!hashWith(normal, packed.data(), letter, hash.data())) return false;
    return sodium_memcmp(hash.data(), packed.data() + kSaltBytes, kHashBytes) == 0;
}

}  // namespace bm
