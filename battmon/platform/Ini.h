#pragma once
// Read-only INI settings with the semantics the field's Windows programs have: section and key
// names without regard to case, values trimmed and unquoted, the first of duplicate keys wins,
// a missing file or key or a malformed number gives the caller's default. Text is code page 936
// on disk and UTF-8 here.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bm {

class IniFile {
public:
    // A missing or unreadable file gives an empty IniFile (every read returns its default).
    static IniFile load(const std::filesystem::path& path);
    static IniFile parse(const std::string& gbkText);

    std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal, or hex written "0x1F" / "$1F", with an optional sign; anything else gives def.
    int readInteger(const std::string& section, const std::string& key, int def) const;
    // A number (non-zero = true) or true/false, yes/no, on/off; anything else gives def.
    bool readBool(const std::string& section, const std::string& key, bool def) const;
    bool hasKey(const std::string& section, const std::string& key) const;
    // The keys of a section, lower case, in name order (to tell a misspelt key).
    std::vector<std::string> keys(const std::string& section) const;

    bool loaded() const { return loaded_; }

private:
    static std::string fold(const std::string& s);
    // (folded section, folded key) -> UTF-8 value
    std::map<std::pair<std::string, std::string>, std::string> values_;
    bool loaded_ = false;
};

// Parses a whole decimal/hex integer as IniFile::readInteger does; false when malformed.
bool parseIniInteger(const std::string& text, int& out);

}  // namespace bm
