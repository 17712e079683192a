// The e-mail worker against a real SMTP server (aiosmtpd) on loopback.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "AlertPeers.h"
#include "alerts/AlertQueues.h"
#include "alerts/SecretBox.h"
#include "alerts/uSMTPThread.h"
#include "platform/Gbk.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace std::chrono_literals;

namespace {

// The first three values are upper limits that a healthy exchange on loopback does not come near;
// the last two are real waits and are kept tiny so that retries follow quickly. Tests about
// closing replace some of them with an hour.
SmtpTimings quick()
{
    SmtpTimings t;
    t.connect = 5s;
    t.reply = 10s;
    t.wholeMessage = 20s;
    t.betweenTexts = 5ms;
    t.idle = 50ms;
    return t;
}

// The defaults describe a server that wants no login and refuses nobody. Callers pass port 0 and
// read the real one from sink.port(), except where the port has to be known before the server
// runs.
bmtest::SinkOptions sinkOptions(int port, std::string user = {}, std::string password = {}, std::vector<std::string> reject = {})
{
    bmtest::SinkOptions o;
    o.port = port;
    o.user = std::move(user);
    o.password = std::move(password);
    o.reject = std::move(reject);
    return o;
}

std::string str(const QJsonValue& v) { return v.toString().toStdString(); }

// Flattens the recipients in the order the messages arrived, so a comparison checks order and
// duplicates as well as names.
std::vector<std::string> rcpts(const std::vector<QJsonObject>& msgs)
{
    std::vector<std::string> out;
    for (const auto& m : msgs)
        for (const auto& r : m["rcpt_tos"].toArray()) out.push_back(str(r));
    return out;
}

// Gives each test an empty mail queue and a program root of its own. The order within a test
// matters: the server must have its port before configure() can write it, and the settings must be
// written before the manager is made, since its worker may start a pass at once.
class SmtpWorker : public ::testing::Test {
protected:
    // MailQueue is global and outlives a test. A text left by an earlier one would take slot 0 and
    // be sent along with the new ones.
    void SetUp() override { clearQueue(MailQueue, MailQueueLock); }

    // The file is written in GBK, so the Chinese subject also tests its conversion. extra is
    // appended to the [comm] section and has to consist of whole lines ending in CR LF.
    void configure(int port, const std::string& extra)
    {
        bmtest::writeFileBytes(root / "SMTPConfig.ini",
                               toGbk("[comm]\r\nsmtp=127.0.0.1\r\nport=" + std::to_string(port) +
                                     "\r\nsubject=蓄电池告警\r\nemail=alarm@station.example\r\n" + extra));
    }

    bmtest::TempRoot root;
};

TEST_F(SmtpWorker, OneConnectionPerTextAndOneMessagePerRecipientWithChineseMime)
{
    bmtest::SmtpSink sink;
    ASSERT_TRUE(sink.ready()) << sink.errors();
    configure(sink.port(), "recipientsCount=2\r\n1=ops@example.com\r\n2=boss@example.com\r\n");
    const std::string text = "一号站-1#电池组 单体电压 告警";
    ASSERT_TRUE(QueueMail(text));
    {
        // The block destroys the manager, and with it the worker, before the server's messages are
        // looked at.
        TSMTPThreadMgr mgr(quick());
        EXPECT_TRUE(mgr.drain(60s));
    }
    ASSERT_TRUE(sink.waitForMessages(2));
    const auto msgs = sink.messages();
    // An assertion, not an expectation: the lines below index both messages.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(rcpts(msgs), (std::vector<std::string>{"ops@example.com", "boss@example.com"}));
    EXPECT_EQ(msgs[0]["connection"], msgs[1]["connection"]) << "both messages on one connection";
    for (const auto& m : msgs) {
        EXPECT_EQ(str(m["mail_from"]), "alarm@station.example");
        EXPECT_EQ(str(m["from"]), "alarm@station.example");
        EXPECT_EQ(str(m["reply_to"]), "alarm@station.example");
        EXPECT_EQ(str(m["subject"]), "蓄电池告警");
        EXPECT_EQ(str(m["content_type"]), "text/plain");
        EXPECT_EQ(str(m["charset"]), "utf-8");
        EXPECT_EQ(str(m["transfer_encoding"]), "base64");
        // The body ends with a line break that the queued text does not have, so it is trimmed
        // before comparing.
        EXPECT_EQ(QString::fromStdString(str(m["body"])).trimmed().toStdString(), text);
        EXPECT_TRUE(m["auth_login"].isNull());
    }
    // Each message names its own recipient in To, not the whole list.
    EXPECT_EQ(str(msgs[0]["to"]), "ops@example.com");
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);
}

// The parameter says whether the password is stored sealed (true) or as plain text (false).
class SmtpAuth : public SmtpWorker, public ::testing::WithParamInterface<bool> {};

TEST_P(SmtpAuth, PassLogsInWithAuthLoginUsingPlainOrSealedPassword)
{
    const bool sealed = GetParam();
    // The password has a blank and Chinese characters, so it must survive the GBK settings file
    // and the login, not just plain ASCII handling.
    bmtest::SmtpSink sink(sinkOptions(0, "alarmuser", "pw 中文"));
    ASSERT_TRUE(sink.ready()) << sink.errors();
    // Sealing here also creates the key file in the test's root, which the worker needs in order
    // to open the value. The server is given the plain password in both cases, so a login succeeds
    // only if the worker really unsealed it.
    const std::string psd = sealed ? sealSecret("pw 中文", secretKeyPath()) : "pw 中文";
    configure(sink.port(), "pass=1\r\nuser=alarmuser\r\npsd=" + psd + "\r\nrecipientsCount=1\r\n1=ops@example.com\r\n");
    QueueMail("告警");
    {
        TSMTPThreadMgr mgr(quick());
        EXPECT_TRUE(mgr.drain(60s));
    }
    ASSERT_TRUE(sink.waitForMessages(1));
    const auto m = sink.messages().at(0);
    EXPECT_EQ(str(m["auth_mechanism"]), "LOGIN");
    EXPECT_EQ(str(m["auth_login"]), "alarmuser");
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);
}

INSTANTIATE_TEST_SUITE_P(Password, SmtpAuth, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sealed" : "Plain"; });

TEST_F(SmtpWorker, WithoutPassAServerThatWantsALoginRefusesAndTheTextStays)
{
    bmtest::SmtpSink sink(sinkOptions(0, "alarmuser", "pw"));
    ASSERT_TRUE(sink.ready()) << sink.errors();
    configure(sink.port(), "pass=0\r\nrecipientsCount=1\r\n1=ops@example.com\r\n");
    QueueMail("告警");
    TSMTPThreadMgr mgr(quick());
    // drain() reports that a pass has ended, not that the queue is empty: it is true here although
    // the text stays in slot 0.
    EXPECT_TRUE(mgr.drain(60s)) << "tried once";
    EXPECT_EQ(MailQueue[0], "告警");
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(SmtpWorker, ServerDownKeepsTextsQueuedInSlotOrderAndTheyGoOnceItIsUp)
{
    // Nothing listens on this port until the server further down is started on it, so the settings
    // stay unchanged while the server "comes up".
    const int port = bmtest::freeLocalPort();
    configure(port, "recipientsCount=1\r\n1=ops@example.com\r\n");
    QueueMail("第一");
    QueueMail("第二");
    QueueMail("第三");
    TSMTPThreadMgr mgr(quick());
    EXPECT_TRUE(mgr.drain(60s)) << "a pass ended on the unreachable server";
    EXPECT_EQ(MailQueue[0], "第一");
    EXPECT_EQ(MailQueue[1], "第二");
    EXPECT_EQ(MailQueue[2], "第三");

    bmtest::SmtpSink sink(sinkOptions(port));
    ASSERT_TRUE(sink.ready()) << sink.errors();
    // The same manager sends the waiting texts; nothing is queued again and no restart is needed.
    EXPECT_TRUE(mgr.drain(60s));
    ASSERT_TRUE(sink.waitForMessages(3));
    std::vector<std::string> bodies;
    for (const auto& m : sink.messages()) bodies.push_back(QString::fromStdString(str(m["body"])).trimmed().toStdString());
    // Order of arrival equals slot order, so the oldest alarm goes out first after an outage.
    EXPECT_EQ(bodies, (std::vector<std::string>{"第一", "第二", "第三"}));
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);
}

TEST_F(SmtpWorker, ThreeRecipientsWithKeyTwoMissingSendTheSecondToTheDefaultRecipient)
{
    bmtest::SmtpSink sink;
    ASSERT_TRUE(sink.ready()) << sink.errors();
    // recipientsCount decides how many recipients there are, not the keys present. Key 2 is
    // absent, so its place is filled by kDefaultRecipient and the third recipient keeps its
    // position.
    configure(sink.port(), "recipientsCount=3\r\n1=ops@example.com\r\n3=boss@example.com\r\n");
    QueueMail("告警");
    {
        TSMTPThreadMgr mgr(quick());
        EXPECT_TRUE(mgr.drain(60s));
    }
    ASSERT_TRUE(sink.waitForMessages(3));
    EXPECT_EQ(rcpts(sink.messages()),
              (std::vector<std::string>{"ops@example.com", kDefaultRecipient, "boss@example.com"}));
}

// The global-log lines of the program root that contain needle.
std::vector<std::string> globalLogLinesWith(const bmtest::TempRoot& root, const std::string& needle)
{
    std::vector<std::string> out;
    // Without this, directory_iterator would throw when nothing has been logged yet; no log means
    // no lines.
    if (!std::filesystem::exists(root / "Log")) return out;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) {
        // The log is stored in GBK; it is converted first so that a needle with Chinese characters
        // can match.
        const std::string text = fromGbk(bmtest::readFileBytes(f.path()));
        // Only lines closed by CR LF are counted. The order of the result is the order within a
        // file, since the directory order is unspecified.
        for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            if (text.substr(at, end - at).find(needle) != std::string::npos)
                out.push_back(text.substr(at, end - at));
    }
    return out;
}

TEST_F(SmtpWorker, RecipientRefusedForGoodIsGivenUpPerTextAndTheQueueEmpties)
{
    bmtest::SmtpSink sink(sinkOptions(0, {}, {}, {"gone@example.com"}));
    ASSERT_TRUE(sink.ready()) << sink.errors();
    configure(sink.port(), "recipientsCount=3\r\n1=ops@example.com\r\n2=gone@example.com\r\n3=boss@example.com\r\n");
    QueueMail("告警一");
    QueueMail("告警二");
    TSMTPThreadMgr mgr(quick());
    EXPECT_TRUE(mgr.drain(60s));
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u) << "the refused recipient holds no text";
    // Two texts times the two recipients that are accepted.
    ASSERT_TRUE(sink.waitForMessages(4));
    // The worker finishes one text for all recipients before the next, and the refusal in the
    // middle does not stop it from reaching the third.
    EXPECT_EQ(rcpts(sink.messages()),
              (std::vector<std::string>{"ops@example.com", "boss@example.com", "ops@example.com", "boss@example.com"}));
    // One line for each text, because each text is an alarm that this recipient did not get.
    const auto lines = globalLogLinesWith(root, "\"gone@example.com\" refused by the server (reply 550)");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("告警一"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("告警二"), std::string::npos) << lines[1];
}

TEST_F(SmtpWorker, UnusableAddressIsNamedOnceAndHoldsNoText)
{
    bmtest::SmtpSink sink;
    ASSERT_TRUE(sink.ready()) << sink.errors();
    configure(sink.port(), "recipientsCount=2\r\n1=not an address\r\n2=ops@example.com\r\n");
    for (int i = 0; i < 3; ++i) QueueMail("告警" + std::to_string(i));
    TSMTPThreadMgr mgr(quick());
    EXPECT_TRUE(mgr.drain(60s));
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);
    ASSERT_TRUE(sink.waitForMessages(3));
    EXPECT_EQ(rcpts(sink.messages()), (std::vector<std::string>(3, "ops@example.com")));
    // Three texts passed this recipient, yet there is one line: the fault lies in the settings and
    // not in a text, so repeating it would only fill the log.
    EXPECT_EQ(globalLogLinesWith(root, "recipient 1 \"not an address\" is not a usable address").size(), 1u);
}

// A hundred texts behind a bad recipient used to fill the queue and drop every later alarm.
TEST_F(SmtpWorker, MoreAlarmsThanSlotsAllReachTheGoodRecipientDespiteARefusedOne)
{
    bmtest::SmtpSink sink(sinkOptions(0, {}, {}, {"gone@example.com"}));
    ASSERT_TRUE(sink.ready()) << sink.errors();
    configure(sink.port(), "recipientsCount=2\r\n1=gone@example.com\r\n2=ops@example.com\r\n");
    TSMTPThreadMgr mgr(quick());
    for (int i = 0; i < 110; ++i) {
        ASSERT_TRUE(QueueMail("告警" + std::to_string(i))) << i;
        // True at i = 54 and i = 109, so 55 texts gather between drains. If the refused recipient
        // held them back, the second 55 would bring the queue to 110 and QueueMail would start to
        // fail on the way.
        if (i % 55 == 54) {
            EXPECT_TRUE(mgr.drain(120s));
        }
    }
    EXPECT_TRUE(mgr.drain(120s));
    ASSERT_TRUE(sink.waitForMessages(110));
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);
}

TEST_F(SmtpWorker, RecipientRefusedForNowKeepsTheTextButOthersGetItExactlyOnce)
{
    bmtest::SinkOptions o = sinkOptions(0);
    // Unlike reject, which is for good, defer makes the server refuse this recipient for the time
    // being.
    o.defer = {"busy@example.com"};
    bmtest::SmtpSink sink(o);
    ASSERT_TRUE(sink.ready()) << sink.errors();
    configure(sink.port(), "recipientsCount=3\r\n1=ops@example.com\r\n2=busy@example.com\r\n3=boss@example.com\r\n");
    QueueMail("告警");
    TSMTPThreadMgr mgr(quick());
    EXPECT_TRUE(mgr.drain(60s));
    // The second pass is the point: the text is still queued for the busy recipient, and a worker
    // that forgot who has it already would send it to the other two again.
    EXPECT_TRUE(mgr.drain(60s));
    EXPECT_EQ(MailQueue[0], "告警") << "a temporary refusal is tried again";
    sink.waitForMessages(2);
    // An exact list, so a repeated delivery would show as an extra entry.
    EXPECT_EQ(rcpts(sink.messages()), (std::vector<std::string>{"ops@example.com", "boss@example.com"}));
    // Giving up is what gets logged; a recipient that is still being tried is not reported as
    // lost.
    EXPECT_TRUE(globalLogLinesWith(root, "busy@example.com").empty());
}

TEST_F(SmtpWorker, StartTlsRequiredButNotOfferedSendsNothing)
{
    bmtest::SmtpSink sink;
    ASSERT_TRUE(sink.ready()) << sink.errors();
    // The server offers no STARTTLS. With "require" the worker must not fall back to an
    // unencrypted session, so the text stays queued.
    configure(sink.port(), "starttls=require\r\nrecipientsCount=1\r\n1=ops@example.com\r\n");
    QueueMail("告警");
    TSMTPThreadMgr mgr(quick());
    EXPECT_TRUE(mgr.drain(60s));
    EXPECT_EQ(MailQueue[0], "告警");
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(SmtpWorker, ClosingWhileTheServerNeverAnswersReturnsAndKeepsTheText)
{
    // Takes the connection and says nothing: the client waits for a greeting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    configure(silent.serverPort(), "recipientsCount=1\r\n1=ops@example.com\r\n");
    SmtpTimings t = quick();
    // With limits of an hour, only the closing itself can end the wait. If the manager waited for
    // a timeout instead, this test would hang.
    t.connect = 1h;
    t.reply = std::chrono::hours(1);
    t.wholeMessage = 1h;
    QueueMail("告警");
    auto mgr = std::make_unique<TSMTPThreadMgr>(t);
    // Closing must hit the wait for a greeting, so the test goes on only when the worker has
    // connected.
    ASSERT_TRUE(silent.waitForNewConnection(20000));
    // Keeps the connection open: were it dropped, the worker would see a disconnect, not silence.
    // The socket is a child of the server object; being declared later it is destroyed first, so
    // it is not deleted twice.
    std::unique_ptr<QTcpSocket> conn(silent.nextPendingConnection());
    // The worker is in the middle of the first text here, and the new one still gets slot 1 at
    // once.
    EXPECT_TRUE(QueueMail("second")) << "queuing does not wait on the network";
    mgr.reset();
    EXPECT_EQ(MailQueue[0], "告警");
    EXPECT_EQ(MailQueue[1], "second");
}

// True once some socket of this machine is in SYN-SENT towards port on loopback.
bool connectPendingTo(int port)
{
    char hex[8];
    // Port 4002 gives ":0FA2 ", the way the kernel's table writes ports: four upper-case hex
    // digits. With the terminating zero that is 7 of the 8 bytes.
    std::snprintf(hex, sizeof hex, ":%04X ", port);
    std::istringstream table(bmtest::readFileBytes("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream f(line);
        std::string sl, local, remote, state;
        f >> sl >> local >> remote >> state;
        // State 02 is SYN-SENT. The blank put behind the address lets the needle, which ends in
        // one, match at the very end of the field only. The heading line has no colon there and is
        // passed over.
        if ((remote + " ").find(hex) != std::string::npos && state == "02") return true;
    }
    return false;
}

TEST_F(SmtpWorker, ClosingWhileTheServerDoesNotEvenAcceptTheConnectionReturns)
{
    // A listening socket whose one-place accept queue is already taken drops further SYNs: the
    // worker's connect hangs as it does towards a host that has vanished.
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // On Linux a backlog of 0 still lets one connection wait to be accepted.
    ASSERT_EQ(::listen(lfd, 0), 0);
    // bind was given port 0, so the system chose one; it is read back into the same structure that
    // the filler connects with.
    ASSERT_EQ(::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // This connection is not accepted, so it keeps the single place occupied until the end of the
    // test.
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int port = ntohs(a.sin_port);

    configure(port, "recipientsCount=1\r\n1=ops@example.com\r\n");
    SmtpTimings t = quick();
    t.connect = 1h;
    t.wholeMessage = 1h;
    QueueMail("告警");
    // The loop after this waits until the kernel shows the pending connect, so that closing
    // interrupts exactly that phase and not the start of the worker.
    auto mgr = std::make_unique<TSMTPThreadMgr>(t);
    while (!connectPendingTo(port)) QThread::msleep(5);
    mgr.reset();
    EXPECT_EQ(MailQueue[0], "告警");
    ::close(filler);
    ::close(lfd);
}

TEST_F(SmtpWorker, ClosingWhileTheServerIsDownReturns)
{
    configure(bmtest::freeLocalPort(), "recipientsCount=1\r\n1=ops@example.com\r\n");
    SmtpTimings t = quick();
    // An unused port refuses at once, so the worker soon sits in one of its own pauses. With these
    // at an hour, closing has to wake it rather than wait for the pause to end.
    t.idle = 1h;
    t.betweenTexts = 1h;
    QueueMail("告警");
    // The loop below waits until a pass has begun; closing earlier might only stop a worker that
    // had not looked at the queue yet.
    auto mgr = std::make_unique<TSMTPThreadMgr>(t);
    while (mgr->thread().passesStarted() == 0) std::this_thread::yield();
    mgr.reset();
    EXPECT_EQ(MailQueue[0], "告警");
}

}  // namespace
