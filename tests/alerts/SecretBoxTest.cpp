#include <gtest/gtest.h>

#include <sys/stat.h>

#include "alerts/SecretBox.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

TEST(SecretBox, SealedValueOpensToThePassword)
{
    bmtest::TempRoot root;
    const auto sealed = SealSecret("pa55 wörd", SecretKeyPath());
    EXPECT_TRUE(IsSealedSecret(sealed));
    EXPECT_EQ(sealed.find("pa55"), std::string::npos);
    EXPECT_EQ(OpenSecret(sealed, SecretKeyPath()), "pa55 wörd");
    EXPECT_NE(SealSecret("pa55 wörd", SecretKeyPath()), sealed) << "every seal has its own nonce";
}

TEST(SecretBox, KeyFileIsMadeForItsOwnerOnly)
{
    bmtest::TempRoot root;
    SealSecret("x", SecretKeyPath());
    struct stat st {};
    ASSERT_EQ(::stat(SecretKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(SecretBox, PlainValueIsThePasswordAsWritten)
{
    EXPECT_EQ(OpenSecret("plain", "/nonexistent/key"), "plain");
}

TEST(SecretBox, KeyOthersCanReadIsRefused)
{
    bmtest::TempRoot root;
    const auto sealed = SealSecret("x", SecretKeyPath());
    ::chmod(SecretKeyPath().c_str(), 0644);
    EXPECT_THROW(OpenSecret(sealed, SecretKeyPath()), SecretError);
    EXPECT_THROW(SealSecret("y", SecretKeyPath()), SecretError);
}

TEST(SecretBox, OtherKeyOrDamagedValueDoesNotOpen)
{
    bmtest::TempRoot root;
    const auto sealed = SealSecret("x", SecretKeyPath());
    std::filesystem::remove(SecretKeyPath());
    SealSecret("y", SecretKeyPath());  // a new key
    EXPECT_THROW(OpenSecret(sealed, SecretKeyPath()), SecretError);
    EXPECT_THROW(OpenSecret("sealed:AAAA", SecretKeyPath()), SecretError);
    EXPECT_THROW(OpenSecret("sealed:not base64!", SecretKeyPath()), SecretError);
}

struct DamagedCase {
    const char* value;
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }
class DamagedSealedValue : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSealedValue, IsRefusedAsDamagedWithOrWithoutAKey)
{
    bmtest::TempRoot root;
    for (int withKey = 0; withKey < 2; ++withKey) {
        if (withKey) SealSecret("x", SecretKeyPath());
        try {
            OpenSecret(GetParam().value, SecretKeyPath());
            ADD_FAILURE() << "opened";
        } catch (const SecretError& e) {
            EXPECT_STREQ(e.what(), "sealed value is damaged");
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Values, DamagedSealedValue,
                         ::testing::Values(DamagedCase{"sealed:"}, DamagedCase{"sealed:A"}, DamagedCase{"sealed:===="},
                                           DamagedCase{"sealed:AAAA"}));

}  // namespace
