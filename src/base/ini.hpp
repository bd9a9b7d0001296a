#pragma once
// INI files read key by key with a default, as the suite's Windows programs read
// them: section and key names compare regardless of letter case, a ";" inside a
// value is data (only a line that starts with ";" or "#" is a comment), blanks
// around names and values are removed, a value wrapped in a matching pair of
// quotes loses them, the first of two equal keys wins, and a missing or
// unreadable file, section or key gives the default, never an error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavo {

class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

    // Reads the file (UTF-8 when valid, else Windows-1252); never fails.
    static IniFile load(const std::string& path);
    static IniFile fromText(std::string_view text);

    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // The value as a whole number; the default when missing or not a number.
    std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    // A whole number other than 0 is true; the default when missing or not a number.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo
