// Arbitrary text as an SQL script: splitting always ends, every command comes
// from the script (no longer than it) and starts on one of its lines.
#include <algorithm>

#include "firebird/script.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script = tavo::fuzz::asText(data, size);
    const long lines = 1 + std::count(script.begin(), script.end(), '\n') + std::count(script.begin(), script.end(), '\r');
    for (const auto& command : tavo::fb::splitScript(script)) {
        if (command.text.size() > script.size() || command.line < 1 || command.line > lines) std::abort();
        (void)tavo::fb::stripLeadingComments(command.text);
    }
    return 0;
}
