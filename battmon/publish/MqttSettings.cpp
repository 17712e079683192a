/*
 * Turns the [MQTT] section into a MqttSettings and judges whether it can be used to connect. Read
 * does not stop at a bad value: a refused prefix or queue is replaced by its default and noted in
 * problems, while a bad url or an unopenable psd stays on record until connectProblem reports it.
 * A command line's url can then replace the file's through setUrl. So connectProblem and
 * connectWarning have to be asked after the last setUrl, as their answers depend on the broker in
 * force at that moment.
 */
#include "publish/MqttSettings.h"

#include <QHostInfo>
#include <unistd.h>

#include "alerts/SecretBox.h"
#include "alerts/uSMTP.h"
#include "platform/Ini.h"
#include "platform/ProgramRoot.h"
#include "publish/MqttPayloads.h"

namespace bm::publish {

std::string shownUrl(std::string_view url)
{
    const auto cut = url.find_first_of("?#");
    std::string_view head = url.substr(0, cut);
    std::string out;
    if (const auto at = head.rfind('@'); at != std::string_view::npos) {
        const auto scheme = head.find("://");
        // A "://" that comes only after the '@' belongs to the login, not to a scheme; then
        // nothing before the '@' is kept.
        const std::size_t from = scheme != std::string_view::npos && scheme < at ? scheme + 3 : 0;
        out.append(head.substr(0, from));
        out += "...@";
        head.remove_prefix(at + 1);
    }
    out.append(head);
    if (cut != std::string_view::npos) {
        out += url[cut];
        out += "...";
    }
    return out;
}

std::optional<MqttUrl> parseMqttUrl(const std::string& url, std::string& problem)
{
    const std::string shown = shownUrl(url);
    MqttUrl u;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        u.tls = true;
        u.port = 8883;
    } else {
        problem = "broker URL \"" + shown + "\" does not begin with mqtt:// or mqtts://";
        return std::nullopt;
    }
    // Just one slash is forgiven: "host//" keeps one and is refused below as a path.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('@') != std::string::npos) {
        // A password in a URL ends up in process lists and shell histories.
        problem = "broker URL must not hold a user or password: put them into Mqtt.ini (user, psd)";
        return std::nullopt;
    }
    if (rest.find_first_of("/?#") != std::string::npos) {
        problem = "broker URL \"" + shown + "\" has a path; give only host and port";
        return std::nullopt;
    }
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) {
            problem = "broker URL \"" + shown + "\" has an unclosed [";
            return std::nullopt;
        }
        // The brackets are dropped from the host. They are what lets an IPv6 address keep its
        // colons apart from the one before the port.
        u.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                problem = "broker URL \"" + shown + "\": text after the address";
                return std::nullopt;
            }
            portText = after.substr(1);
        }
    } else {
        // The first colon splits, so an IPv6 address without brackets is refused: "fe80::1" gives
        // the port text ":1", which is no number, and "::1" gives an empty host.
        const auto colon = rest.find(':');
        u.host = rest.substr(0, colon);
        if (colon != std::string::npos) portText = rest.substr(colon + 1);
        if (colon != std::string::npos && portText.empty()) {
            problem = "broker URL \"" + shown + "\" has an empty port";
            return std::nullopt;
        }
    }
    if (u.host.empty()) {
        problem = "broker URL \"" + shown + "\" names no host";
        return std::nullopt;
    }
    // Unsigned, because where char is signed the bytes of a UTF-8 host name would be negative and
    // count as control characters.
    for (unsigned char c : u.host)
        if (c <= 0x20 || c == 0x7F) {
            problem = "broker URL \"" + shown + "\" has a blank or control character in its host";
            return std::nullopt;
        }
    if (!portText.empty()) {
        int port = 0;
        // The length bound comes before std::stoi, which throws on overflow: five digits are at
        // most 99999, which fits, and the range check then refuses what is above 65535.
        bool digits = portText.size() <= 5;
        for (char c : portText) digits = digits && c >= '0' && c <= '9';
        if (digits) port = std::stoi(portText);
        if (!digits || port < 1 || port > 65535) {
            problem = "broker URL \"" + shown + "\": port \"" + portText + "\" is not a number from 1 to 65535";
            return std::nullopt;
        }
        u.port = port;
    }
    return u;
}

// The process id tells apart several pollers on one machine, but it also makes the name differ
// from start to start; a poller that a desk lists in pollers needs a fixed poller_id.
std::string defaultPollerId()
{
    std::string host = QHostInfo::localHostName().toStdString();
    if (host.empty()) host = "poller";
    return topicLevel(host + "-" + std::to_string(::getpid()));
}

std::vector<std::string> parsePollerIds(const std::string& list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // "<=" lets start reach the end once more, for the empty item after a closing comma; the step
    // to size + 1 then ends the loop.
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(start, comma - start);
        const auto first = item.find_first_not_of(" \t");
        if (first != std::string::npos) {
            // Trimmed before topicLevel, which would turn the outer blanks into '_': " room 2 "
            // gives "room_2". Duplicates are kept.
            item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
            // As the poller names itself on the broker (poller_id or --poller-id).
            out.push_back(topicLevel(item));
        }
        start = comma + 1;
    }
    return out;
}

// Each copy of the settings holds its own password string and wipes it when it goes.
MqttSettings::~MqttSettings() { wipeSecret(password); }

MqttSettings MqttSettings::Read(const IniFile& ini, const std::filesystem::path& keyFile)
{
    MqttSettings s;
    const char* sec = kMqttConfigSection;
    s.url = ini.readString(sec, "url", "");
    if (!s.url.empty()) {
        std::string problem;
        s.broker = parseMqttUrl(s.url, problem);  // a bad one is told by ConnectProblem, when it is used
    }
    s.user = ini.readString(sec, "user", "");
    s.cafile = ini.readString(sec, "cafile", "");
    s.certfile = ini.readString(sec, "certfile", "");
    s.keyfile = ini.readString(sec, "keyfile", "");
    s.prefix = ini.readString(sec, "prefix", kDefaultPrefix);
    if (auto p = prefixProblem(s.prefix); !p.empty()) {
        s.problems.push_back(std::string(kMqttConfigFile) + " prefix: " + p + "; \"" + kDefaultPrefix + "\" is used");
        s.prefix = kDefaultPrefix;
    }
    // Read as text so that a refusal can quote what was typed. A missing key yields the default's
    // own digits and passes; on a refusal queueLimit keeps its initial value.
    const std::string queueText = ini.readString(sec, "queue", std::to_string(kDefaultMqttQueue));
    int queue = 0;
    if (!parseIniInteger(queueText, queue) || queue < 1 || queue > kMaxMqttQueue) {
        s.problems.push_back(std::string(kMqttConfigFile) + " queue=" + queueText +
                             " is not from 1 to " + std::to_string(kMaxMqttQueue) + ": refused, " +
                             std::to_string(kDefaultMqttQueue) + " is used");
    } else {
        s.queueLimit = queue;
    }
    s.discovery = ini.readBool(sec, "discovery", false);
    s.desk = ini.readBool(sec, "desk", false);
    s.cleartext = ini.readBool(sec, "cleartext", false);
    const std::string id = ini.readString(sec, "poller_id", "");
    // Both ways go through topicLevel, as the ids in pollers do, so that the two can be compared
    // as plain strings.
    s.pollerId = id.empty() ? defaultPollerId() : topicLevel(id);
    s.pollers = parsePollerIds(ini.readString(sec, "pollers", ""));
    // When openSecret throws SecretError the password stays empty and the reason is kept for
    // connectProblem. The text read from the file is wiped after either outcome.
    std::string psd = ini.readString(sec, "psd", "");
    try {
        s.password = openSecret(psd, keyFile);
    } catch (const SecretError& e) {
        s.passwordProblem = e.what();
    }
    wipeSecret(psd);
    return s;
}

MqttSettings MqttSettings::load() { return load(programRoot() / kMqttConfigFile); }

MqttSettings MqttSettings::load(const std::filesystem::path& file)
{
    return Read(IniFile::load(file), secretKeyPath());
}

// Parses first and assigns after, so a malformed url leaves the former url and broker in place,
// still matching each other.
bool MqttSettings::setUrl(const std::string& u, std::string& problem)
{
    auto parsed = parseMqttUrl(u, problem);
    if (!parsed) return false;
    url = u;
    broker = std::move(parsed);
    return true;
}

// Returns the first obstacle found. The url checks must stay in front, since the later ones
// dereference broker.
std::string MqttSettings::connectProblem() const
{
    const std::string file = kMqttConfigFile;
    if (url.empty()) return "no broker: give --mqtt URL or url in " + file;
    if (!broker) {
        std::string problem;
        // Parsed again just for the reason, which Read did not keep.
        parseMqttUrl(url, problem);
        return file + " url: " + problem;
    }
    if (!passwordProblem.empty()) return file + " psd: " + passwordProblem;
    if (!password.empty() && !broker->tls && !loopbackHost(broker->host) && !cleartext)
        return "the password would cross the network in clear to " + broker->host +
               ": use mqtts:// (with cafile in " + file + "), or set cleartext=1 there to allow it";
    if (broker->tls && !cafile.empty() && ::access(cafile.c_str(), R_OK) != 0)
        return file + " cafile \"" + cafile + "\" cannot be read";
    // Unequal means exactly one of the two is given.
    if (certfile.empty() != keyfile.empty()) return file + ": certfile and keyfile go together (give both or neither)";
    if (!certfile.empty()) {
        if (!broker->tls) return file + " certfile: a client certificate needs mqtts://";
        for (const auto& [key, path] : {std::pair{"certfile", &certfile}, std::pair{"keyfile", &keyfile}})
            if (::access(path->c_str(), R_OK) != 0) return file + " " + key + " \"" + *path + "\" cannot be read";
    }
    return {};
}

// The counterpart of the refusal in connectProblem: the same conditions, but with cleartext set,
// so one password is either refused or warned about, not both.
std::string MqttSettings::connectWarning() const
{
    if (broker && !password.empty() && !broker->tls && !loopbackHost(broker->host) && cleartext)
        return std::string(kMqttConfigFile) + ": cleartext=1, the password goes to " + broker->host +
               " without TLS";
    return {};
}

}  // namespace bm::publish
