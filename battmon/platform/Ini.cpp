/*
 * Turns GBK INI text into a map of UTF-8 values and answers typed reads from it. load reads the
 * bytes and hands them to parse, which fills the map through the callback of the inih parser.
 * Storing and lookup both pass names through fold, so the two sides must keep using the same
 * folding. The integer and boolean reads go through readString with an empty default, so a missing
 * key and an empty value end alike in the caller's default.
 */
#include "platform/Ini.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <climits>
#include <ini.h>

#include "platform/Gbk.h"

namespace bm {
namespace {

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string unquote(const std::string& s)
{
    // The size test keeps a lone quote character as it is. One matching pair comes off, so blanks
    // inside quotes survive the earlier trim.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

std::string IniFile::fold(const std::string& s)
{
    std::string f = trim(s);
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return f;
}

IniFile IniFile::parse(const std::string& gbkText)
{
    IniFile ini;
    ini.loaded_ = true;
    auto handler = [](void* user, const char* section, const char* name, const char* value) -> int {
        auto* self = static_cast<IniFile*>(user);
        // Converted before folding: the second byte of a GBK character can be an ASCII letter,
        // which lower-casing would turn into another character.
        auto key = std::make_pair(fold(fromGbk(section)), fold(fromGbk(name)));
        // The first of duplicate keys wins, as GetPrivateProfileString reads it.
        self->values_.emplace(key, unquote(trim(fromGbk(value ? value : ""))));
        return 1;
    };
    // Parse errors on single lines are skipped; the rest of the file still counts.
    ini_parse_string(gbkText.c_str(), handler, &ini);
    return ini;
}

IniFile IniFile::load(const std::filesystem::path& path)
{
    QFile f(QString::fromStdU16String(path.u16string()));
    // loaded_ stays false on this path alone; an empty file that opens still counts as loaded.
    if (!f.open(QIODevice::ReadOnly)) return IniFile{};
    const QByteArray bytes = f.readAll();
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // A UTF-8 byte-order mark would otherwise become part of the first section name.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // parse passes a C string on, so a NUL left in the text would cut off everything after it.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return parse(text);
}

bool IniFile::hasKey(const std::string& section, const std::string& key) const
{
    return values_.count({fold(section), fold(key)}) != 0;
}

std::vector<std::string> IniFile::keys(const std::string& section) const
{
    const std::string folded = fold(section);
    std::vector<std::string> out;
    // The empty key sorts before any other, so the walk starts at the section's first entry and
    // stops at the next section.
    for (auto it = values_.lower_bound({folded, std::string()}); it != values_.end() && it->first.first == folded; ++it)
        out.push_back(it->first.second);
    return out;
}

std::string IniFile::readString(const std::string& section, const std::string& key, const std::string& def) const
{
    auto it = values_.find({fold(section), fold(key)});
    return it == values_.end() ? def : it->second;
}

// Leaves out untouched on failure. "-$1F" gives -31; "0x" alone, "12a" and blank text are refused.
bool parseIniInteger(const std::string& raw, int& out)
{
    std::string s = trim(raw);
    if (s.empty()) return false;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    int base = 10;
    if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (i < s.size() && s[i] == '$') {
        base = 16;
        i += 1;
    }
    if (i >= s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // Checked per digit so that v cannot overflow. One above INT_MAX passes here because
        // "-2147483648" is valid; without the minus sign the range check below refuses it.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    out = static_cast<int>(v);
    return true;
}

int IniFile::readInteger(const std::string& section, const std::string& key, int def) const
{
    int v;
    return parseIniInteger(readString(section, key, ""), v) ? v : def;
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool def) const
{
    const std::string v = fold(readString(section, key, ""));
    if (v == "true" || v == "yes" || v == "on") return true;
    if (v == "false" || v == "no" || v == "off") return false;
    int n;
    return parseIniInteger(v, n) ? n != 0 : def;
}

}  // namespace bm
