/*
 * Reads INI text through SimpleIni, kept behind a pimpl so that the library header stays in this
 * one translation unit. The text is decoded to UTF-8 before loading. Every reader goes through
 * readString, which trims the raw value and strips one matching pair of quotes. The numeric and
 * bool readers then convert that string, using their fallback when it is missing.
 */
#include "base/ini.hpp"

// Debian ships SimpleIni with its template bodies behind SI_IMPLEMENTATION;
// this is the one translation unit that instantiates them.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace tavo {

struct IniFile::Impl {
    // Multi-key mode keeps every copy of a repeated key instead of overwriting it.
    CSimpleIniA ini{/*isUtf8=*/false, /*multiKey=*/true, /*multiLine=*/false};
};

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

IniFile IniFile::fromText(std::string_view text) {
    IniFile f;
    const std::string data = decodeText(text);
    f.impl_->ini.LoadData(data.data(), data.size());
    return f;
}

IniFile IniFile::load(const std::string& path) {
    auto bytes = readFile(path);
    // A file that cannot be read gives an empty IniFile, so every lookup then returns its
    // fallback.
    return bytes ? fromText(*bytes) : IniFile();
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    const std::string s(section), k(key);
    const char* v = impl_->ini.GetValue(s.c_str(), k.c_str(), nullptr);
    if (!v) return std::string(fallback);
    std::string value = trim(v);
    // Quotes go only when both ends hold the same quote character: "'abc'" gives abc, but "'abc\""
    // stays as it is. The trim runs first, so blanks outside the quotes do not stop the match.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key, std::int32_t fallback) const {
    // The empty fallback means a missing key reaches strToIntDef as "" and so also yields the
    // numeric fallback.
    return strToIntDef(readString(section, key, ""), fallback);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
    // The bool fallback travels as 1 or 0, so a missing value gives it back, and text such as
    // "true" counts as not a number.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    const std::string s(section), k(key);
    return impl_->ini.GetValue(s.c_str(), k.c_str(), nullptr) != nullptr;
}

bool IniFile::hasSection(std::string_view section) const {
    const std::string s(section);
    return impl_->ini.GetSection(s.c_str()) != nullptr;
}

}  // namespace tavo
