// Arbitrary bytes as an INI file written by hand: never a failure, and every
// key the text seems to name can be read back in every way.
#include "base/ini.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    const IniFile ini = IniFile::fromText(text);
    // Guess names from the text itself so the reads hit real sections and keys.
    std::string section;
    for (const std::string& line : splitLines(std::string(text))) {
        const std::string t = trim(line);
        if (t.size() > 1 && t.front() == '[') {
            section = t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1);
            (void)ini.hasSection(section);
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(t.substr(0, eq));
        (void)ini.readString(section, key, "x");
        (void)ini.readInteger(section, key, -1);
        (void)ini.readBool(section, key, true);
        (void)ini.hasKey(section, key);
    }
    (void)ini.readString("LOCAL", "TIPO", "0");
    return 0;
}
