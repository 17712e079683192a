/*
 * Runs the battctl program as a user would, with the password on standard input, and checks the
 * sealed value, the key file and the exit code.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "alerts/SecretBox.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

namespace {

TEST(BattctlSecret, ProtectPrintsASealedValueThatOpensToThePassword)
{
    bmtest::TempRoot root;
    const auto r = bmtest::runProgram("battctl", {"secret", "protect"}, "s3cret pw\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    const std::string value = r.out.substr(0, r.out.find('\n'));
    EXPECT_TRUE(bm::isSealedSecret(value)) << value;
    // The clear password must show up on neither output stream.
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
    EXPECT_EQ(bm::openSecret(value, bm::secretKeyPath()), "s3cret pw");
    struct stat st {};
    ASSERT_EQ(::stat(bm::secretKeyPath().c_str(), &st), 0);
    // Only the owner may read or write the key file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(BattctlSecret, NoPasswordIsAUsageError)
{
    bmtest::TempRoot root;
    const auto r = bmtest::runProgram("battctl", {"secret", "protect"}, "");
    // Empty input must fail before a key file is created.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(std::filesystem::exists(bm::secretKeyPath()));
}

}  // namespace
