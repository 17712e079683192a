/*
 * Checks how the SMS and mail settings are read from their INI files: defaults, trimming, limits
 * on recipients, the choice of STARTTLS mode and sealed passwords. Tests that call load() write a
 * file into a temporary program root first and can then look at the log it produced; tests that
 * call Read() pass parsed text directly and look at the returned fields. Bad values do not throw
 * here: they turn into defaults, empty lists or a problem text, and the tests pin down which.
 */
#include <gtest/gtest.h>

#include "alerts/SecretBox.h"
#include "alerts/uGSM.h"
#include "alerts/uSMTP.h"
#include "platform/Gbk.h"
#include "platform/Ini.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

TEST(GsmSettings, MissingFileGivesDefaultsAndNoManager)
{
    bmtest::TempRoot root;
    // The root is empty, so the values below are the defaults. With no mobile number the alerts
    // count as not configured.
    const auto s = TGSMSettings::load();
    EXPECT_EQ(s.Baud, 9600);
    EXPECT_EQ(s.SPComm, 1);
    EXPECT_EQ(s.portName(), "COM1");
    EXPECT_EQ(s.DefIid, "+86");
    EXPECT_EQ(s.MobileCount, 0);
    EXPECT_FALSE(s.IsLog);
    EXPECT_TRUE(s.Mobiles.empty());
    EXPECT_FALSE(smsAlertsConfigured());
}

TEST(GsmSettings, ReadsSectionTrimmedWithNumbersInKeyOrder)
{
    bmtest::TempRoot root;
    // Key 2 stands before key 1 and some values carry blanks. The list must follow the key
    // numbers, not the lines of the file, and hold the trimmed text.
    bmtest::writeFileBytes(root / "GSMConfig.ini", "[GSMConfig]\r\nBaud=19200\r\nSPComm=3\r\nDefIid= +852 \r\n"
                                                   "MobileCount=2\r\nIsLog=1\r\n2=+8613900000000\r\n1= 13800138000 \r\n");
    const auto s = TGSMSettings::load();
    EXPECT_EQ(s.Baud, 19200);
    EXPECT_EQ(s.portName(), "COM3");
    EXPECT_EQ(s.DefIid, "+852");
    EXPECT_TRUE(s.IsLog);
    EXPECT_EQ(s.Mobiles, (std::vector<std::string>{"13800138000", "+8613900000000"}));
    EXPECT_TRUE(smsAlertsConfigured());
}

TEST(GsmSettings, LogIsOnlyForOneAndMalformedNumbersGiveDefaults)
{
    // IsLog=2 shows that the switch compares with 1 and does not take any non-zero number. "fast"
    // and "x" are no numbers, so Baud falls back to 9600 and MobileCount to 0.
    const auto s = TGSMSettings::Read(IniFile::parse("[GSMConfig]\nIsLog=2\nBaud=fast\nMobileCount=x\n"));
    EXPECT_FALSE(s.IsLog);
    EXPECT_EQ(s.Baud, 9600);
    EXPECT_EQ(s.MobileCount, 0);
}

// The global-log text of the program root.
std::string globalLog(const bmtest::TempRoot& root)
{
    std::string all;
    if (!std::filesystem::exists(root / "Log")) return all;
    // Takes only files whose name starts with "GlobalLog" and converts them from GBK, so callers
    // can search the result for UTF-8 text.
    for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
        if (f.path().filename().string().rfind("GlobalLog", 0) == 0) all += fromGbk(bmtest::readFileBytes(f.path()));
    return all;
}

// Pairs a settings file holding an oversized count with the check that reads it, so the same test
// runs for SMS and for mail.
struct CountCase {
    const char* file;
    const char* text;   // the settings file
    const char* key;
    bool (*configured)();
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.file; }
class HugeRecipientCount : public ::testing::TestWithParam<CountCase> {};

// A count of 2147483647 used to read keys for ever.
TEST_P(HugeRecipientCount, IsRefusedWithAGlobalLogLineAndTheAlertsStayOff)
{
    bmtest::TempRoot root;
    const auto& c = GetParam();
    bmtest::writeFileBytes(root / c.file, c.text);
    // This call reads the settings and thereby writes the log line, so it has to come before the
    // log is fetched.
    EXPECT_FALSE(c.configured());
    const std::string log = globalLog(root);
    EXPECT_NE(log.find(std::string(c.file) + " " + c.key + "=2147483647 is more than 1000 recipients"), std::string::npos)
        << log;
}
INSTANTIATE_TEST_SUITE_P(
    Files, HugeRecipientCount,
    ::testing::Values(CountCase{"GSMConfig.ini", "[GSMConfig]\nMobileCount=2147483647\n", "MobileCount", &smsAlertsConfigured},
                      CountCase{"SMTPConfig.ini", "[comm]\nrecipientsCount=2147483647\n", "recipientsCount",
                                &mailAlertsConfigured}),
    [](const auto& info) { return std::string(info.param.key); });

TEST(AlertSettings, AThousandRecipientsAreStillTakenAndOneMoreIsNot)
{
    std::string problem;
    // None of the keys 1 to 1000 exists, yet the list has 1000 entries, because a missing key is
    // filled with the default recipient.
    EXPECT_EQ(TSmtpInfo::Read(IniFile::parse("[comm]\nrecipientsCount=1000\n"), "/nonexistent/key").Recipients.size(), 1000u);
    const auto gsm = TGSMSettings::Read(IniFile::parse("[GSMConfig]\nMobileCount=1001\n"));
    // One above the limit empties the whole list and sets the count to 0; it is not cut down to
    // the first 1000.
    EXPECT_EQ(gsm.MobileCount, 0);
    EXPECT_TRUE(gsm.Mobiles.empty());
    ASSERT_EQ(gsm.Problems.size(), 1u);
    const auto smtp = TSmtpInfo::Read(IniFile::parse("[comm]\nrecipientsCount=1001\n"), "/nonexistent/key");
    EXPECT_EQ(smtp.RecipientsCount, 0);
    EXPECT_TRUE(smtp.Recipients.empty());
    EXPECT_FALSE(smtp.SettingsProblem.empty());
}

TEST(GsmSettings, NumbersNoPduCanCarryAreRefusedWhenReadWithALineEach)
{
    bmtest::TempRoot root;
    // The limit of 20 digits applies after the country prefix is added. Mobile 2 has 21 digits of
    // its own. Mobile 3 has 20, and the default "+86" makes them 22. Mobile 4 already starts with
    // "+" and is kept as written.
    bmtest::writeFileBytes(root / "GSMConfig.ini", "[GSMConfig]\nMobileCount=4\n1=13800138000\n2=+123456789012345678901\n"
                                                   "3=12345678901234567890\n4=+8613900000000\n");
    const auto s = TGSMSettings::load();
    // Refused numbers leave no gap in the list, while the log lines name them by their key, 2 and
    // 3.
    EXPECT_EQ(s.Mobiles, (std::vector<std::string>{"13800138000", "+8613900000000"}));
    const std::string log = globalLog(root);
    EXPECT_NE(log.find("mobile 2 \"+123456789012345678901\" refused: 21 digits, at most 20"), std::string::npos) << log;
    EXPECT_NE(log.find("mobile 3 \"12345678901234567890\" refused: 22 digits, at most 20"), std::string::npos) << log;
}

TEST(SmtpSettings, MissingFileGivesDefaults)
{
    bmtest::TempRoot root;
    const auto s = TSmtpInfo::load();
    EXPECT_EQ(s.Host, kDefaultSmtpHost);
    EXPECT_EQ(s.Port, 25);
    EXPECT_FALSE(s.Pass);
    EXPECT_EQ(s.RecipientsCount, 0);
    EXPECT_EQ(s.Tls, StartTls::Try);
    EXPECT_FALSE(mailAlertsConfigured());
}

TEST(SmtpSettings, PortThatIsNotANumberIs25)
{
    const auto s = TSmtpInfo::Read(IniFile::parse("[comm]\nport=abc\n"), "/nonexistent/key");
    EXPECT_EQ(s.Port, 25);
}

TEST(SmtpSettings, MissingRecipientKeyIsTheDefaultRecipient)
{
    const auto s =
        TSmtpInfo::Read(IniFile::parse("[comm]\nrecipientsCount=3\n1=a@x.example\n3=c@x.example\n"), "/nonexistent/key");
    // Key 2 is missing, so the default recipient takes its place in the middle and the list still
    // has three entries.
    EXPECT_EQ(s.Recipients, (std::vector<std::string>{"a@x.example", kDefaultRecipient, "c@x.example"}));
}

TEST(SmtpSettings, ReadsEveryKeyTrimmedAndChineseSubjectFromCodePage936)
{
    bmtest::TempRoot root;
    // The source text is UTF-8, so toGbk turns it into the code page the file is read in. Without
    // that the Chinese subject would not come back as written.
    bmtest::writeFileBytes(root / "SMTPConfig.ini",
                           toGbk("[comm]\r\nsmtp = mail.example \r\nport= 2525\r\nuser=alarm\r\npsd=plain pw\r\n"
                                 "subject= 蓄电池告警 \r\nemail=alarm@example.com\r\npass=1\r\nrecipientsCount=1\r\n"
                                 "1=ops@example.com\r\nstarttls=require\r\n"));
    const auto s = TSmtpInfo::load();
    EXPECT_EQ(s.Host, "mail.example");
    EXPECT_EQ(s.Port, 2525);
    EXPECT_EQ(s.User, "alarm");
    EXPECT_EQ(s.Password, "plain pw");
    EXPECT_EQ(s.Subject, "蓄电池告警");
    EXPECT_EQ(s.Email, "alarm@example.com");
    EXPECT_TRUE(s.Pass);
    EXPECT_EQ(s.Recipients, std::vector<std::string>{"ops@example.com"});
    EXPECT_EQ(s.Tls, StartTls::Require);
    EXPECT_TRUE(mailAlertsConfigured());
}

// A value of the starttls key and the mode it must give when no password is sent.
struct TlsCase {
    std::string value;
    StartTls tls;
};
void PrintTo(const TlsCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }
class SmtpStartTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(SmtpStartTls, KeyChoosesTheMode)
{
    // The text sets no pass key, so the stricter default for passwords stays out of play and an
    // empty or unknown value gives Try.
    const auto s = TSmtpInfo::Read(IniFile::parse("[comm]\nstarttls=" + GetParam().value + "\n"), "/nonexistent/key");
    EXPECT_EQ(s.Tls, GetParam().tls);
}

INSTANTIATE_TEST_SUITE_P(values, SmtpStartTls,
                         ::testing::Values(TlsCase{"try", StartTls::Try}, TlsCase{"", StartTls::Try},
                                           TlsCase{"Require", StartTls::Require}, TlsCase{"off", StartTls::Off},
                                           TlsCase{"junk", StartTls::Try}));

// Lines put under [comm] and the mode that must follow from host, pass and starttls together.
struct DefaultTlsCase {
    std::string settings;
    StartTls tls;
};
void PrintTo(const DefaultTlsCase& c, std::ostream* os) { *os << '"' << c.settings << '"'; }
class SmtpDefaultStartTls : public ::testing::TestWithParam<DefaultTlsCase> {};

// "try" would send the password in clear to a server (or a man in the middle) offering no STARTTLS.
TEST_P(SmtpDefaultStartTls, PasswordToAnotherHostRequiresItUnlessChosenOtherwise)
{
    const auto s = TSmtpInfo::Read(IniFile::parse("[comm]\n" + GetParam().settings), "/nonexistent/key");
    EXPECT_EQ(s.Tls, GetParam().tls);
}
INSTANTIATE_TEST_SUITE_P(
    Hosts, SmtpDefaultStartTls,
    ::testing::Values(DefaultTlsCase{"pass=1\nsmtp=mail.example.com\n", StartTls::Require},
                      DefaultTlsCase{"pass=1\nsmtp=192.168.1.5\n", StartTls::Require},
                      DefaultTlsCase{"pass=1\nsmtp=mail.example.com\nstarttls=junk\n", StartTls::Require},
                      DefaultTlsCase{"pass=1\nsmtp=mail.example.com\nstarttls=try\n", StartTls::Try},
                      DefaultTlsCase{"pass=1\nsmtp=mail.example.com\nstarttls=off\n", StartTls::Off},
                      DefaultTlsCase{"pass=0\nsmtp=mail.example.com\n", StartTls::Try},
                      DefaultTlsCase{"pass=1\n", StartTls::Try},  // the default host is this machine
                      DefaultTlsCase{"pass=1\nsmtp=127.0.0.1\n", StartTls::Try},
                      DefaultTlsCase{"pass=1\nsmtp=::1\n", StartTls::Try},
                      DefaultTlsCase{"pass=1\nsmtp=127.example.com\n", StartTls::Require}));

TEST(SmtpSettings, SealedPasswordIsOpenedWithTheKeyFile)
{
    bmtest::TempRoot root;
    // The key file used for sealing is the one at secretKeyPath(), where load() looks for it
    // again.
    const std::string sealed = sealSecret("s3cret", secretKeyPath());
    bmtest::writeFileBytes(root / "SMTPConfig.ini", "[comm]\npass=1\npsd=" + sealed + "\n");
    const auto s = TSmtpInfo::load();
    EXPECT_EQ(s.Password, "s3cret");
    EXPECT_TRUE(s.PasswordProblem.empty());
}

TEST(SmtpSettings, SealedPasswordWithoutItsKeyIsAProblemNotAPassword)
{
    bmtest::TempRoot root;
    const std::string sealed = sealSecret("s3cret", secretKeyPath());
    // Removed after sealing, so the value is well formed but can no longer be opened.
    std::filesystem::remove(secretKeyPath());
    bmtest::writeFileBytes(root / "SMTPConfig.ini", "[comm]\npass=1\npsd=" + sealed + "\n");
    const auto s = TSmtpInfo::load();
    // The sealed text must not be passed on as if it were the password; the field stays empty and
    // PasswordProblem tells why.
    EXPECT_TRUE(s.Password.empty());
    EXPECT_NE(s.PasswordProblem.find("missing"), std::string::npos) << s.PasswordProblem;
    // The problem is logged for the administrator, the value never.
    std::string logs;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) logs += bmtest::readFileBytes(f.path());
    EXPECT_NE(logs.find("psd"), std::string::npos);
    EXPECT_EQ(logs.find(sealed), std::string::npos);
}

}  // namespace
