#include "alerts/uSMTP.h"

#include <QDateTime>
#include <QUuid>
#include <curl/curl.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "alerts/AlertSettings.h"
#include "alerts/MailMessage.h"
#include "alerts/SecretBox.h"
#include "platform/Ini.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"

namespace bm {
namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<StartTls> parseStartTls(const std::string& v)
{
    std::string s;
    for (unsigned char c : v) s += static_cast<char>(std::tolower(c));
    if (s == "require" || s == "required" || s == "yes") return StartTls::Require;
    if (s == "off" || s == "no" || s == "none") return StartTls::Off;
    if (s == "try") return StartTls::Try;
    return std::nullopt;
}

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Upload {
    const std::string* bytes;
    std::size_t at = 0;
};

size_t readUpload(char* buf, size_t size, size_t n, void* user)
{
    auto* u = static_cast<Upload*>(user);
    const std::size_t room = size * n;
    const std::size_t left = u->bytes->size() - u->at;
    const std::size_t take = std::min(room, left);
    std::memcpy(buf, u->bytes->data() + u->at, take);
    u->at += take;
    return take;
}

// The host and port as a URL libcurl takes, built part by part so that nothing in the
// settings can change the scheme or add a path, user or query.
std::unique_ptr<CURLU, CurlUrlFree> smtpUrl(const std::string& host, int port, std::string& error)
{
    std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
    std::string h = host;
    if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
    const std::string p = std::to_string(port);
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, h.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, p.c_str(), 0) != CURLUE_OK) {
        error = "bad SMTP server " + host + ":" + p;
        return nullptr;
    }
    return url;
}

// One SMTP connection's worth of libcurl: a multi handle whose connection cache carries the
// connection from message to message (freeing it says QUIT), one easy handle, and the sockets
// they opened. libcurl finishes an SMTP exchange with blocking waits for the server's reply
// when a transfer is taken away half-way, and when it says QUIT; shutting the sockets down
// first is what lets a stop end those waits at once.
class CurlSession {
public:
    explicit CurlSession(const StopSignal& stop) : stop_(stop), multi_(curl_multi_init()), easy_(curl_easy_init())
    {
        if (!easy_) return;
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, openSocket);
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
        curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, this);
    }
    ~CurlSession()
    {
        if (stop_.Raised()) shutSockets();
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
    }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    bool ok() const { return multi_ && easy_; }
    CURL* easy() const { return easy_; }

    // Runs one transfer, waking at once when stop is raised; a stopped transfer is made to fail
    // (its sockets shut) and run to its end before it is taken off the multi handle.
    CURLcode perform()
    {
        curl_multi_add_handle(multi_, easy_);
        CURLcode result = CURLE_GOT_NOTHING;
        for (int spins = 0;; ++spins) {
            if (stop_.Raised()) shutSockets();
            int running = 0;
            if (curl_multi_perform(multi_, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) result = msg->data.result;
                break;
            }
            // Shut sockets make every further step fail at once; this only bounds a surprise.
            if (stop_.Raised() && spins > 1000) break;
            curl_waitfd wake{stop_.fd(), CURL_WAIT_POLLIN, 0};
            curl_multi_poll(multi_, stop_.Raised() ? nullptr : &wake, stop_.Raised() ? 0 : 1, stop_.Raised() ? 10 : 1000,
                            nullptr);
        }
        curl_multi_remove_handle(multi_, easy_);
        return result;
    }

private:
    static curl_socket_t openSocket(void* self, curlsocktype, curl_sockaddr* addr)
    {
        const curl_socket_t fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
        if (fd != CURL_SOCKET_BAD) static_cast<CurlSession*>(self)->sockets_.insert(fd);
        return fd;
    }
    static int closeSocket(void* self, curl_socket_t fd)
    {
        static_cast<CurlSession*>(self)->sockets_.erase(fd);
        return ::close(fd);
    }
    void shutSockets()
    {
        for (curl_socket_t fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }

    const StopSignal& stop_;
    std::set<curl_socket_t> sockets_;  // declared before the handles: they close into it
    CURLM* multi_;
    CURL* easy_;
};

// Everything of the settings that stays the same from recipient to recipient. libcurl keeps its
// own copies of the texts.
void applySettings(CURL* e, CURLU* url, const TSmtpInfo& info, const SmtpTimings& t)
{
    curl_easy_setopt(e, CURLOPT_CURLU, url);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(t.reply.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t.wholeMessage.count()));
    curl_easy_setopt(e, CURLOPT_USE_SSL,
                     info.Tls == StartTls::Require ? CURLUSESSL_ALL
                     : info.Tls == StartTls::Off   ? CURLUSESSL_NONE
                                                   : CURLUSESSL_TRY);
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, ("<" + info.Email + ">").c_str());
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readUpload);
    if (info.Pass) {
        curl_easy_setopt(e, CURLOPT_USERNAME, info.User.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, info.Password.c_str());
        curl_easy_setopt(e, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
}

std::string nowRfc2822()
{
    return QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString();
}

std::string newMessageId(const std::string& from)
{
    const auto at = from.find('@');
    const std::string domain = at == std::string::npos ? "battmon.localdomain" : from.substr(at + 1);
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "@" + domain;
}

}  // namespace

bool loopbackHost(std::string h)
{
    for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "localhost" || h == "::1") return true;
    auto quad = h.rfind("127.", 0) == 0 ? h : std::string();
    if (quad.empty()) return false;
    int dots = 0;
    for (char c : quad) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

TSmtpInfo::~TSmtpInfo() { wipeSecret(Password); }

TSmtpInfo TSmtpInfo::Read(const IniFile& ini, const std::filesystem::path& keyFile)
{
    TSmtpInfo s;
    const char* sec = kSmtpConfigSection;
    s.Host = ini.readString(sec, "smtp", kDefaultSmtpHost);
    s.Port = ini.readInteger(sec, "port", 25);
    s.User = ini.readString(sec, "user", "");
    s.Subject = ini.readString(sec, "subject", "");
    s.Email = ini.readString(sec, "email", "");
    s.Pass = ini.readBool(sec, "pass", false);
    s.RecipientsCount = alertRecipientCount(ini, kSmtpConfigFile, sec, "recipientsCount", s.SettingsProblem);
    for (int i = 1; i <= s.RecipientsCount; ++i)
        s.Recipients.push_back(ini.readString(sec, std::to_string(i), kDefaultRecipient));
    // A password must not cross the network in clear unless someone chose so: with a login to a
    // server that is not on this machine, STARTTLS is required unless "starttls" says otherwise.
    const bool secretOnTheWire = s.Pass && !loopbackHost(s.Host);
    s.Tls = parseStartTls(ini.readString(sec, "starttls", "")).value_or(secretOnTheWire ? StartTls::Require : StartTls::Try);
    std::string psd = ini.readString(sec, "psd", "");
    try {
        s.Password = openSecret(psd, keyFile);
    } catch (const SecretError& e) {
        s.PasswordProblem = e.what();
    }
    wipeSecret(psd);
    return s;
}

TSmtpInfo TSmtpInfo::load()
{
    TSmtpInfo s = Read(IniFile::load(programRoot() / kSmtpConfigFile), secretKeyPath());
    if (!s.SettingsProblem.empty()) WriteGlobalLog(s.SettingsProblem);
    if (!s.PasswordProblem.empty() && s.Pass)
        WriteGlobalLog(std::string(kSmtpConfigFile) + " psd: " + s.PasswordProblem);
    return s;
}

bool mailAlertsConfigured()
{
    std::string problem;
    const int n = alertRecipientCount(IniFile::load(programRoot() / kSmtpConfigFile), kSmtpConfigFile,
                                      kSmtpConfigSection, "recipientsCount", problem);
    if (!problem.empty()) WriteGlobalLog(problem);
    return n > 0;
}

TdmSMTP::TdmSMTP(TSmtpInfo info, SmtpTimings timings) : info_(std::move(info)), timings_(timings)
{
    initCurlOnce();
    // Said once: such an address is given up for every text without a word more.
    for (std::size_t i = 0; i < info_.Recipients.size(); ++i) {
        unusable_.push_back(!plausibleAddress(info_.Recipients[i]));
        if (unusable_.back())
            WriteGlobalLog(std::string(kSmtpConfigFile) + " recipient " + std::to_string(i + 1) + " \"" +
                           info_.Recipients[i] + "\" is not a usable address: no e-mail alarm goes to it");
    }
}

TdmSMTP::~TdmSMTP() = default;

namespace {

// A refusal that is about this recipient and final: a 5xx reply to RCPT TO, to DATA or to the
// message itself (libcurl says nothing of its own for the last). A 5xx to the greeting, the
// login or MAIL FROM is about the server or our settings, not the recipient.
bool refusedForGood(CURLcode rc, long code, const char* curlError)
{
    if (code < 500 || code > 599 || rc == CURLE_LOGIN_DENIED) return false;
    return std::strncmp(curlError, "RCPT failed", 11) == 0 || std::strncmp(curlError, "DATA failed", 11) == 0 ||
           curlError[0] == '\0';
}

}  // namespace

SendOutcome TdmSMTP::sendText(const std::string& utf8Text, std::vector<RecipientState>& states, const StopSignal& stop)
{
    const auto& rcpts = info_.Recipients;
    states.resize(rcpts.size(), RecipientState::Pending);
    lastError_.clear();
    for (std::size_t i = 0; i < rcpts.size(); ++i)
        if (unusable_[i]) states[i] = RecipientState::GivenUp;
    auto allDone = [&] {
        return std::none_of(states.begin(), states.end(), [](RecipientState s) { return s == RecipientState::Pending; });
    };
    if (allDone()) return SendOutcome::Sent;
    if (info_.Pass && !info_.PasswordProblem.empty()) {
        lastError_ = "password: " + info_.PasswordProblem;
        return SendOutcome::Failed;
    }
    if (!plausibleAddress(info_.Email)) {
        lastError_ = "sender address \"" + info_.Email + "\" is not usable";
        return SendOutcome::Failed;
    }
    auto url = smtpUrl(info_.Host, info_.Port, lastError_);
    if (!url) return SendOutcome::Failed;

    CurlSession session(stop);
    if (!session.ok()) {
        lastError_ = "libcurl cannot start";
        return SendOutcome::Failed;
    }
    CURL* e = session.easy();
    applySettings(e, url.get(), info_, timings_);
    char curlError[CURL_ERROR_SIZE];
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curlError);

    for (std::size_t i = 0; i < rcpts.size(); ++i) {
        if (states[i] != RecipientState::Pending) continue;
        const std::string message = buildMailMessage(
            {info_.Email, rcpts[i], info_.Subject, utf8Text, nowRfc2822(), newMessageId(info_.Email)});
        Upload upload{&message};
        std::unique_ptr<curl_slist, CurlListFree> to(curl_slist_append(nullptr, ("<" + rcpts[i] + ">").c_str()));
        curl_easy_setopt(e, CURLOPT_MAIL_RCPT, to.get());
        curl_easy_setopt(e, CURLOPT_READDATA, &upload);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
        curlError[0] = '\0';
        const CURLcode rc = session.perform();
        curl_easy_setopt(e, CURLOPT_MAIL_RCPT, nullptr);
        if (rc == CURLE_OK) states[i] = RecipientState::Delivered;
        if (stop.Raised()) {
            lastError_ = "stopped";
            return SendOutcome::Stopped;
        }
        if (rc == CURLE_OK) continue;
        long code = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        lastError_ = "recipient " + std::to_string(i + 1) + ": " + curl_easy_strerror(rc) + " (reply " +
                     std::to_string(code) + (curlError[0] ? std::string(", ") + curlError : std::string()) + ")";
        if (refusedForGood(rc, code, curlError)) {
            states[i] = RecipientState::GivenUp;
            WriteGlobalLog("e-mail to recipient " + std::to_string(i + 1) + " \"" + rcpts[i] +
                           "\" refused by the server (reply " + std::to_string(code) + "), text dropped for it: " +
                           utf8Text);
            continue;
        }
        // A refusal from the server concerns this message; anything else means the server
        // cannot be reached or talked to now.
        if (code < 400) return SendOutcome::Unreachable;
    }
    return allDone() ? SendOutcome::Sent : SendOutcome::Failed;
}

}  // namespace bm
