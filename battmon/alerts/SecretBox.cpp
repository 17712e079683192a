/*
 * Turns a text into a printable sealed form for a settings file and back, with libsodium's
 * secretbox and a key read from a file on each use. sealSecret writes the prefix and then the
 * base64 of nonce, MAC and ciphertext in that order; openSecret takes the same layout apart, so
 * the two must change together. Both get the key through readKey, but only sealing falls back to
 * makeKey, since a new key could not open an existing value. Failures come out as SecretError.
 */
#include "alerts/SecretBox.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/ProgramRoot.h"

namespace bm {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void initSodium()
{
    if (sodium_init() < 0) throw SecretError("libsodium cannot be initialised");
}

std::string errnoText(const std::filesystem::path& p, const char* what)
{
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// False means just that the file does not exist, which lets sealSecret make one. Other failures
// throw, so a key that is there but cannot be used is not taken for a missing one.
bool readKey(const std::filesystem::path& keyFile, Key& key)
{
    const int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw SecretError(errnoText(keyFile, "cannot open key file"));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw SecretError(errnoText(keyFile, "cannot stat key file"));
    }
    // fstat looked at the opened descriptor, so the file checked is the file read. The mask 077
    // picks the group and other bits: mode 0600 gives 0 and passes, 0640 gives 040 and is refused.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw SecretError("key file " + keyFile.string() + " must be a file of this user that only it can read (mode " +
                          mode + "; chmod 600 it)");
    }
    std::size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    char extra;
    // Trying for one more byte catches a file longer than the key, which would otherwise pass with
    // its tail ignored.
    const bool longer = ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (got != key.size() || longer)
        throw SecretError("key file " + keyFile.string() + " does not hold a " + std::to_string(key.size()) + "-byte key");
    return true;
}

// Writes a fresh key beside the final name and links it into place, so a half-written key is
// never seen and a key made meanwhile by someone else is never replaced.
void makeKey(const std::filesystem::path& keyFile)
{
    Key key;
    randombytes_buf(key.data(), key.size());
    auto tmp = keyFile;
    tmp += ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw SecretError(errnoText(tmp, "cannot create key file"));
    const bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    sodium_memzero(key.data(), key.size());
    if (!ok) {
        ::unlink(tmp.c_str());
        throw SecretError(errnoText(tmp, "cannot write key file"));
    }
    // link fails with EEXIST where rename would replace the file. That case counts as success, and
    // sealSecret then reads whichever key stands under the final name.
    const int linked = ::link(tmp.c_str(), keyFile.c_str());
    const int linkErr = errno;
    ::unlink(tmp.c_str());
    if (linked != 0 && linkErr != EEXIST) {
        errno = linkErr;
        throw SecretError(errnoText(keyFile, "cannot create key file"));
    }
}

std::string toBase64(const std::vector<unsigned char>& bytes)
{
    // The length macro counts the closing NUL, which the resize below cuts off: 41 bytes need 57
    // here and leave 56 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

std::filesystem::path secretKeyPath() { return programRoot() / kSecretKeyFile; }

bool isSealedSecret(const std::string& value) { return value.rfind(kSealedPrefix, 0) == 0; }

std::string sealSecret(const std::string& plain, const std::filesystem::path& keyFile)
{
    initSodium();
    Key key;
    if (!readKey(keyFile, key)) {
        makeKey(keyFile);
        if (!readKey(keyFile, key)) throw SecretError("key file " + keyFile.string() + " vanished");
    }
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    // A nonce must not repeat under one key, so each call draws a new one. It is not secret and
    // travels in front of the box.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce, key.data());
    sodium_memzero(key.data(), key.size());
    return kSealedPrefix + toBase64(box);
}

std::string openSecret(const std::string& value, const std::filesystem::path& keyFile)
{
    if (!isSealedSecret(value)) return value;
    initSodium();
    const std::string b64 = value.substr(std::strlen(kSealedPrefix));
    // Nothing behind the prefix is as damaged as anything else (and gives libsodium no buffer).
    if (b64.empty()) throw SecretError("sealed value is damaged");
    std::vector<unsigned char> box(b64.size());
    std::size_t len = 0;
    // With no end pointer given, libsodium also fails on trailing characters it cannot decode. The
    // minimum length keeps the two subtractions below from wrapping; exactly 40 bytes is a sealed
    // empty text.
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        throw SecretError("sealed value is damaged");
    Key key;
    if (!readKey(keyFile, key)) throw SecretError("key file " + keyFile.string() + " is missing");
    const std::size_t cipherLen = len - crypto_secretbox_NONCEBYTES;
    std::string plain(cipherLen - crypto_secretbox_MACBYTES, '\0');
    const int r = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                             box.data() + crypto_secretbox_NONCEBYTES, cipherLen, box.data(), key.data());
    sodium_memzero(key.data(), key.size());
    // The MAC check fails alike for another key and for changed bytes, so the two cannot be told
    // apart here.
    if (r != 0) throw SecretError("sealed value does not open with key file " + keyFile.string());
    return plain;
}

void wipeSecret(std::string& s)
{
    // Growing to the capacity zeroes what a shorter earlier value left behind the end.
    s.resize(s.capacity());
    sodium_memzero(s.data(), s.size());
    s.clear();
}

}  // namespace bm
