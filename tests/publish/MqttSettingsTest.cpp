/*
 * Checks how broker URLs and the [MQTT] section of an ini file become settings, and which values
 * are refused with a reason. URLs go straight to parseMqttUrl(); settings come either from
 * MqttSettings::load(), which finds Mqtt.ini under the temporary root, or from Read(), given
 * parsed text and a key path, "/none" where no sealed password has to be opened. A bad value with
 * a default to fall back on is noted in problems, while what stops a connection is told by
 * connectProblem(). No broker is contacted.
 */
#include <gtest/gtest.h>

#include "alerts/SecretBox.h"
#include "platform/Ini.h"
#include "publish/MqttClient.h"
#include "publish/MqttSettings.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace bm::publish;

namespace {

TEST(MqttUrl, SchemesHostsAndPorts)
{
    // Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. A lone trailing slash is
    // accepted, and an IPv6 host loses its brackets, so "[::1]:1884" gives host "::1" and port
    // 1884.
    struct Case {
        const char* url;
        bool tls;
        const char* host;
        int port;
    } cases[] = {
        {"mqtt://broker", false, "broker", 1883},
        {"mqtt://127.0.0.1:18830", false, "127.0.0.1", 18830},
        {"mqtts://mq.example.org", true, "mq.example.org", 8883},
        {"mqtts://mq.example.org:9883/", true, "mq.example.org", 9883},
        {"mqtt://[::1]:1884", false, "::1", 1884},
    };
    for (const auto& c : cases) {
        std::string problem;
        auto u = parseMqttUrl(c.url, problem);
        ASSERT_TRUE(u) << c.url << ": " << problem;
        EXPECT_EQ(u->tls, c.tls) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
    }
}

TEST(MqttUrl, MalformedUrlsAreRefusedWithAReason)
{
    // Ports run from 1 to 65535 and must be digits to the end, so "b:12x" is refused rather than
    // read as 12. A path is refused too, as is a login inside the URL.
    for (const char* url : {"", "broker:1883", "http://broker", "mqtt://", "mqtt://:1883", "mqtt://b:", "mqtt://b:0",
                            "mqtt://b:65536", "mqtt://b:12x", "mqtt://user:secret@b", "mqtt://b/topic", "mqtt://[::1",
                            "mqtt://a b"}) {
        std::string problem;
        EXPECT_FALSE(parseMqttUrl(url, problem)) << url;
        EXPECT_FALSE(problem.empty()) << url;
        // The reason may be printed or logged, so it must not repeat the password of
        // "user:secret@b".
        EXPECT_EQ(problem.find("secret"), std::string::npos) << url;
    }
}

TEST(MqttSettings, MissingFileGivesDefaultsAndNoBroker)
{
    bmtest::TempRoot root;
    const auto s = MqttSettings::load();
    EXPECT_EQ(s.prefix, "battmon/");
    EXPECT_EQ(s.queueLimit, kDefaultMqttQueue);
    EXPECT_FALSE(s.discovery);
    EXPECT_FALSE(s.desk);
    EXPECT_FALSE(s.broker);
    EXPECT_FALSE(s.pollerId.empty());
    // With no broker set, the message has to point the user to the option that names one.
    EXPECT_NE(s.connectProblem().find("--mqtt"), std::string::npos);
}

TEST(MqttSettings, ReadsTheSectionWithASealedPassword)
{
    bmtest::TempRoot root;
    // Sealed with the key at secretKeyPath(); load() is given no key path and must still get the
    // clear text back.
    const std::string sealed = sealSecret("s3cret", secretKeyPath());
    bmtest::writeFileBytes(root / "Mqtt.ini", "[MQTT]\r\nurl=mqtts://mq.example.org\r\nuser=poller\r\npsd=" + sealed +
                                                  "\r\ncafile=/etc/ssl/certs/ca-certificates.crt\r\nprefix=site7/\r\n"
                                                  "queue=500\r\ndiscovery=1\r\ndesk=1\r\npoller_id=room 2/a\r\n");
    const auto s = MqttSettings::load();
    ASSERT_TRUE(s.broker);
    EXPECT_TRUE(s.broker->tls);
    EXPECT_EQ(s.user, "poller");
    EXPECT_EQ(s.password, "s3cret");
    EXPECT_EQ(s.prefix, "site7/");
    EXPECT_EQ(s.queueLimit, 500);
    EXPECT_TRUE(s.discovery);
    EXPECT_TRUE(s.desk);
    // The space and the slash of "room 2/a" both become underscores. The id is part of the status
    // topic, where a slash would start another topic level.
    EXPECT_EQ(s.pollerId, "room_2_a");
    EXPECT_TRUE(s.problems.empty());
}

TEST(MqttSettings, AbsurdQueueAndWildcardPrefixAreRefused)
{
    // Zero, a negative number, one above a million and one too large for 32 bits all fall back to
    // the default instead of being clamped or wrapped.
    for (const char* q : {"0", "-5", "1000001", "99999999999"}) {
        const auto s = MqttSettings::Read(IniFile::parse(std::string("[MQTT]\nqueue=") + q + "\nprefix=a/#\n"), "/none");
        EXPECT_EQ(s.queueLimit, kDefaultMqttQueue) << q;
        EXPECT_EQ(s.prefix, "battmon/") << q;
        // One problem for the queue and one for the prefix: "#" is a subscription wildcard, and
        // MQTT does not allow it in a topic that is published to.
        EXPECT_EQ(s.problems.size(), 2u) << q;
    }
}

TEST(MqttSettings, PasswordInClearLeavesOnlyForLoopbackOrWhenAllowed)
{
    // A refusal takes three things together: plain mqtt, a host that is not loopback, and a
    // password. Dropping any one of them lets the connection through, and cleartext=1 turns the
    // refusal into a warning.
    struct Case {
        const char* ini;
        bool refused;
        bool warned;
    } cases[] = {
        {"url=mqtt://mq.example.org\nuser=u\npsd=pw\n", true, false},
        {"url=mqtt://mq.example.org\nuser=u\npsd=pw\ncleartext=1\n", false, true},
        {"url=mqtts://mq.example.org\nuser=u\npsd=pw\n", false, false},
        {"url=mqtt://127.0.0.1:1884\nuser=u\npsd=pw\n", false, false},
        {"url=mqtt://localhost\nuser=u\npsd=pw\n", false, false},
        {"url=mqtt://mq.example.org\nuser=u\n", false, false},
    };
    for (const auto& c : cases) {
        const auto s = MqttSettings::Read(IniFile::parse(std::string("[MQTT]\n") + c.ini), "/none");
        const auto problem = s.connectProblem();
        EXPECT_EQ(!problem.empty(), c.refused) << c.ini << problem;
        EXPECT_EQ(!s.connectWarning().empty(), c.warned) << c.ini;
        EXPECT_EQ(problem.find("pw"), std::string::npos);
        if (c.refused) {
            EXPECT_NE(problem.find("mqtts://"), std::string::npos);
        }
    }
}

TEST(MqttSettings, TrustedPollers_CommaSeparated_AsTheyNameThemselves)
{
    struct Case {
        const char* ini;
        std::vector<std::string> pollers;
    };
    // Names are trimmed and empty items dropped, so " room1 ,room2,," gives two. Each is also
    // cleaned as poller_id is: "room 2/a" must become "room_2_a" here too, or it would not match
    // the id that poller goes by.
    for (const auto& c : {Case{"", {}}, Case{"pollers=\n", {}}, Case{"pollers= room1 ,room2,,\n", {"room1", "room2"}},
                          Case{"pollers=room 2/a\n", {"room_2_a"}}}) {
        const auto s = MqttSettings::Read(IniFile::parse(std::string("[MQTT]\n") + c.ini), "/none");
        EXPECT_EQ(s.pollers, c.pollers) << c.ini;
    }
}

TEST(MqttSettings, ClientCertificate_WithItsKey_OverTlsOnly)
{
    bmtest::TempRoot root;
    // One byte is enough: these checks need files that can be read, not real certificates.
    bmtest::writeFileBytes(root / "c.pem", "x");
    bmtest::writeFileBytes(root / "k.pem", "x");
    const std::string c = (root / "c.pem").string(), k = (root / "k.pem").string();
    struct Case {
        std::string ini;
        const char* problem;  // a part of it, empty for none
    };
    const Case cases[] = {
        {"url=mqtts://mq.example.org\ncertfile=" + c + "\nkeyfile=" + k + "\n", ""},
        {"url=mqtts://mq.example.org\ncertfile=" + c + "\n", "certfile and keyfile go together"},
        {"url=mqtt://127.0.0.1\ncertfile=" + c + "\nkeyfile=" + k + "\n", "a client certificate needs mqtts://"},
        {"url=mqtts://mq.example.org\ncertfile=" + c + "\nkeyfile=/none/k.pem\n", "keyfile \"/none/k.pem\" cannot be read"},
    };
    for (const auto& x : cases) {
        const auto s = MqttSettings::Read(IniFile::parse("[MQTT]\n" + x.ini), "/none");
        const auto problem = s.connectProblem();
        // An empty expectation needs its own branch, since find("") succeeds at position 0 of any
        // text and would let every message pass.
        if (*x.problem == 0)
            EXPECT_EQ(problem, "") << x.ini;
        else
            EXPECT_NE(problem.find(x.problem), std::string::npos) << x.ini << problem;
    }
    const auto s = MqttSettings::Read(IniFile::parse("[MQTT]\n" + cases[0].ini), "/none");
    const auto o = MqttClientOptions::from(s);
    EXPECT_EQ(o.certfile, c);
    EXPECT_EQ(o.keyfile, k);
}

TEST(MqttSettings, SealedPasswordThatDoesNotOpenIsAProblemNamingTheKey)
{
    bmtest::TempRoot root;
    const auto s = MqttSettings::Read(IniFile::parse("[MQTT]\nurl=mqtt://127.0.0.1\nuser=u\npsd=sealed:AAAA\n"),
                                      secretKeyPath());
    // The password stays empty, so the sealed text itself can't be sent as if it were the
    // password.
    EXPECT_TRUE(s.password.empty());
    EXPECT_NE(s.connectProblem().find("Mqtt.ini psd"), std::string::npos);
}

TEST(MqttSettings, CommandLineUrlReplacesTheFilesOne)
{
    auto s = MqttSettings::Read(IniFile::parse("[MQTT]\nurl=tcp://a\n"), "/none");
    // A bad url is not listed in problems but kept for connectProblem(), because a URL from the
    // command line may still replace it.
    EXPECT_TRUE(s.problems.empty());
    EXPECT_NE(s.connectProblem().find("Mqtt.ini url: broker URL \"tcp://a\" does not begin with mqtt://"),
              std::string::npos)
        << s.connectProblem();
    std::string problem;
    EXPECT_TRUE(s.setUrl("mqtt://127.0.0.1:2000", problem));
    EXPECT_EQ(s.broker->port, 2000);
    EXPECT_FALSE(s.setUrl("tcp://x", problem));
    // A refused setUrl() leaves the broker set before it in place, and brings back no connect
    // problem either.
    EXPECT_EQ(s.broker->port, 2000);
    EXPECT_EQ(s.connectProblem(), "");
}

}  // namespace
