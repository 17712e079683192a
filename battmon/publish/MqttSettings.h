#pragma once
// The broker settings of "Mqtt.ini" in the program root, section [MQTT]:
//
//   url       mqtt://host[:port] (1883) or mqtts://host[:port] (8883, TLS)
//   user      login name (none: no login)
//   psd       the password, sealed like the one of SMTPConfig.ini ("battctl secret protect")
//   cafile    CA certificates for mqtts:// (default: the system's)
//   certfile  this program's certificate, for a broker that asks for one (mqtts://; with keyfile)
//   keyfile   its private key (not encrypted)
//   prefix    topic prefix (default "battmon/")
//   queue     messages kept while the broker is away (default 10000)
//   discovery 1: Home Assistant discovery messages
//   desk      1: battmon shows the stations of the broker instead of polling them
//   poller_id this poller's name on the broker (default: host name and process id)
//   cleartext 1: send the password over mqtt:// to a host that is not loopback anyway
//   pollers   a desk's trusted poller ids, comma-separated (empty: every poller is trusted)
//
// A password never crosses the network in clear unless someone chose so: with a password and a
// broker that is not on this machine, mqtt:// is refused unless cleartext=1 (as SMTP's
// "starttls" is "require" then).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm {
class IniFile;
}

namespace bm::publish {

inline constexpr const char* kMqttConfigFile = "Mqtt.ini";
inline constexpr const char* kMqttConfigSection = "MQTT";
inline constexpr int kDefaultMqttQueue = 10000;
// More than a day of states of a large site; a bound above it is a typing error.
inline constexpr int kMaxMqttQueue = 1000000;

struct MqttUrl {
    bool tls = false;
    std::string host;
    int port = 1883;
};
// A broker URL, or nothing and `problem` says why (with the URL as ShownUrl gives it).
std::optional<MqttUrl> parseMqttUrl(const std::string& url, std::string& problem);
// A URL as a message may show it: a user and password before the host become "...@", and what
// follows a '?' or '#' becomes "..." (a "?password=" put there reaches no terminal or log).
std::string shownUrl(std::string_view url);

// The default poller id: "<host name>-<process id>".
std::string defaultPollerId();
// "room1, room2" as poller ids (blanks around each taken off, empty items skipped).
std::vector<std::string> parsePollerIds(const std::string& list);

struct MqttSettings {
    std::string url;
    std::optional<MqttUrl> broker;  // url parsed; nothing when it is missing or malformed
    std::string user;
    std::string password;  // opened from a sealed "psd"; never logged or shown
    std::string cafile;
    std::string certfile;
    std::string keyfile;
    std::string prefix = "battmon/";
    int queueLimit = kDefaultMqttQueue;
    bool discovery = false;
    bool desk = false;
    std::string pollerId;
    bool cleartext = false;
    // The poller ids a desk takes statuses and states from, as topic levels; empty: any.
    std::vector<std::string> pollers;
    // Why a sealed "psd" could not be opened; empty when the password is usable.
    std::string passwordProblem;
    // Values refused (and replaced by their default), for the global log.
    std::vector<std::string> problems;

    MqttSettings() = default;
    MqttSettings(const MqttSettings&) = default;
    MqttSettings(MqttSettings&&) = default;
    MqttSettings& operator=(const MqttSettings&) = default;
    MqttSettings& operator=(MqttSettings&&) = default;
    ~MqttSettings();

    // keyFile opens a sealed "psd" (see SecretBox.h).
    static MqttSettings Read(const IniFile& ini, const std::filesystem::path& keyFile);
    // "Mqtt.ini" of the program root; a missing file gives the defaults (and no url).
    static MqttSettings load();
    static MqttSettings load(const std::filesystem::path& file);

    // Takes another url (a command line's); false and `problem` when it is malformed.
    bool setUrl(const std::string& url, std::string& problem);

    // Why no connection can be made with these settings (no or a bad url, a password that cannot
    // be opened, a password that would go out in clear, an unreadable CA, certificate or key
    // file, a certificate without key or over mqtt://); empty when one
    // can. The text names the file and the key to change, never the password.
    std::string connectProblem() const;
    // A password in clear to a host that is not loopback, allowed by cleartext=1: say so.
    std::string connectWarning() const;
};

}  // namespace bm::publish
