/*
 * Checks how sealSecret and openSecret turn a password into a sealed value and back with a key
 * file, and when they throw SecretError. A TempRoot is set up before each use of secretKeyPath(),
 * and the first seal makes the key file, so the tests that need a key seal something first. Values
 * without the "sealed:" mark are passed through as they are.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "alerts/SecretBox.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

TEST(SecretBox, SealedValueOpensToThePassword)
{
    bmtest::TempRoot root;
    const auto sealed = sealSecret("pa55 wörd", secretKeyPath());
    EXPECT_TRUE(isSealedSecret(sealed));
    EXPECT_EQ(sealed.find("pa55"), std::string::npos);
    EXPECT_EQ(openSecret(sealed, secretKeyPath()), "pa55 wörd");
    EXPECT_NE(sealSecret("pa55 wörd", secretKeyPath()), sealed) << "every seal has its own nonce";
}

TEST(SecretBox, KeyFileIsMadeForItsOwnerOnly)
{
    bmtest::TempRoot root;
    sealSecret("x", secretKeyPath());
    struct stat st {};
    ASSERT_EQ(::stat(secretKeyPath().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions, which must be read
    // and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(SecretBox, PlainValueIsThePasswordAsWritten)
{
    // The key path does not exist, so this also shows that an unsealed value needs no key.
    EXPECT_EQ(openSecret("plain", "/nonexistent/key"), "plain");
}

TEST(SecretBox, KeyOthersCanReadIsRefused)
{
    bmtest::TempRoot root;
    const auto sealed = sealSecret("x", secretKeyPath());
    ::chmod(secretKeyPath().c_str(), 0644);
    // Both directions look at the permissions: one mode that lets others read stops opening and
    // sealing alike.
    EXPECT_THROW(openSecret(sealed, secretKeyPath()), SecretError);
    EXPECT_THROW(sealSecret("y", secretKeyPath()), SecretError);
}

TEST(SecretBox, OtherKeyOrDamagedValueDoesNotOpen)
{
    bmtest::TempRoot root;
    const auto sealed = sealSecret("x", secretKeyPath());
    std::filesystem::remove(secretKeyPath());
    sealSecret("y", secretKeyPath());  // a new key
    EXPECT_THROW(openSecret(sealed, secretKeyPath()), SecretError);
    EXPECT_THROW(openSecret("sealed:AAAA", secretKeyPath()), SecretError);
    EXPECT_THROW(openSecret("sealed:not base64!", secretKeyPath()), SecretError);
}

struct DamagedCase {
    const char* value;
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }
class DamagedSealedValue : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSealedValue, IsRefusedAsDamagedWithOrWithoutAKey)
{
    bmtest::TempRoot root;
    // The first round has no key file, the second has one made by the seal. The message must be
    // the same in both, so damage has to be noticed before a missing key is reported.
    for (int withKey = 0; withKey < 2; ++withKey) {
        if (withKey) sealSecret("x", secretKeyPath());
        try {
            openSecret(GetParam().value, secretKeyPath());
            ADD_FAILURE() << "opened";
        } catch (const SecretError& e) {
            EXPECT_STREQ(e.what(), "sealed value is damaged");
        }
    }
}
INSTANTIATE_TEST_SUITE_P(values, DamagedSealedValue,
                         ::testing::Values(DamagedCase{"sealed:"}, DamagedCase{"sealed:A"}, DamagedCase{"sealed:===="},
                                           DamagedCase{"sealed:AAAA"}));

}  // namespace
