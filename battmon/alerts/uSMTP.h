#pragma once
// The e-mail data module: the settings of "SMTPConfig.ini" and the SMTP conversation (libcurl)
// that sends one alert text to every recipient over one connection.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "alerts/StopSignal.h"

namespace bm {

class IniFile;

inline constexpr const char* kSmtpConfigFile = "SMTPConfig.ini";
inline constexpr const char* kSmtpConfigSection = "comm";
// Used when "smtp" is missing: a mail relay on this machine.
inline constexpr const char* kDefaultSmtpHost = "localhost";
// Used for every recipient key "1" .. "recipientsCount" that is missing.
inline constexpr const char* kDefaultRecipient = "postmaster@localhost";

// STARTTLS: "try" uses it when the server offers it, "require" refuses to send without it, "off"
// never asks for it. Without a (known) "starttls" value it is "require" when "pass" logs in to a
// host that is not loopback, else "try".
enum class StartTls { Try, Require, Off };

// localhost, ::1 or 127.x.y.z: a password sent there never leaves this machine.
bool loopbackHost(std::string host);

// Section "comm" of "SMTPConfig.ini"; read once, never written.
struct TSmtpInfo {
    std::string Host = kDefaultSmtpHost;
    int Port = 25;
    std::string User;
    std::string Password;  // opened from a sealed "psd"; never logged or shown
    std::string Subject;
    std::string Email;     // From and Reply-To
    bool Pass = false;     // AUTH LOGIN with User and Password
    int RecipientsCount = 0;  // 0: e-mail alerts are off
    std::vector<std::string> Recipients;
    StartTls Tls = StartTls::Try;
    // Why a sealed "psd" could not be opened; empty when the password is usable.
    std::string PasswordProblem;
    // A refused "recipientsCount", for the global log; empty when the file is sound.
    std::string SettingsProblem;

    TSmtpInfo() = default;
    TSmtpInfo(const TSmtpInfo&) = default;
    TSmtpInfo(TSmtpInfo&&) = default;
    TSmtpInfo& operator=(const TSmtpInfo&) = default;
    TSmtpInfo& operator=(TSmtpInfo&&) = default;
    ~TSmtpInfo();

    // keyFile opens a sealed "psd" (see SecretBox.h).
    static TSmtpInfo Read(const IniFile& ini, const std::filesystem::path& keyFile);
    // From the program root; a missing file gives the defaults.
    static TSmtpInfo load();
};

// "recipientsCount" > 0 in the program root's "SMTPConfig.ini": the e-mail manager is wanted.
bool mailAlertsConfigured();

struct SmtpTimings {
    std::chrono::milliseconds connect{10000};        // TCP connect and greeting
    std::chrono::seconds reply{30};                  // each server reply
    std::chrono::milliseconds wholeMessage{120000};  // one message, start to end
    std::chrono::milliseconds betweenTexts{600};     // after each queued text
    std::chrono::milliseconds idle{3000};            // between passes over the queue
};

enum class SendOutcome {
    Sent,         // every recipient has the text or has been given up for it
    Failed,       // a recipient is still missing it (a temporary refusal, or a setting is unusable)
    Unreachable,  // the server could not be reached or the connection broke
    Stopped,      // shutdown cut the attempt short
};

// Where one recipient stands with one text.
enum class RecipientState {
    Pending,    // not sent yet, or refused for now (4xx): tried again on the next pass
    Delivered,  // the server took it
    GivenUp,    // the address is unusable or the server refused it for good (5xx)
};

class TdmSMTP {
public:
    TdmSMTP(TSmtpInfo info, SmtpTimings timings);
    ~TdmSMTP();
    TdmSMTP(const TdmSMTP&) = delete;
    TdmSMTP& operator=(const TdmSMTP&) = delete;

    const TSmtpInfo& info() const { return info_; }

    // The text as one e-mail to each recipient over one connection. states (one per recipient)
    // says who is done with this text: those are skipped, and each result is marked, so a retry
    // goes only to the recipients still pending. An address that is not usable, or one the server
    // refuses for good, is given up (a global-log line names it) so that it cannot hold the text
    // in the queue; a temporary refusal leaves it pending. A connection that cannot be made or
    // breaks ends the attempt.
    SendOutcome sendText(const std::string& utf8Text, std::vector<RecipientState>& states, const StopSignal& stop);

    // What went wrong last, for a developer (never holds the password).
    const std::string& lastError() const { return lastError_; }

private:
    TSmtpInfo info_;
    SmtpTimings timings_;
    std::vector<bool> unusable_;  // recipients whose address can never be sent to
    std::string lastError_;
};

}  // namespace bm
