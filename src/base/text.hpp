#pragma once
// Text helpers with the exact semantics the suite's files and messages rely on.
// All text is UTF-8 inside the program; case changes touch ASCII letters only.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// A conversion error with the suite's wording ("'x' is not a valid integer value").
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Removes every leading/trailing character whose code is up to and including space.
std::string trim(std::string_view s);
std::string trimLeft(std::string_view s);
std::string trimRight(std::string_view s);

std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool startsWithIgnoreCaseAscii(std::string_view s, std::string_view prefix);
bool endsWithIgnoreCaseAscii(std::string_view s, std::string_view suffix);
// Index of the first occurrence of `needle` regardless of ASCII letter case, or npos.
std::size_t findIgnoreCaseAscii(std::string_view s, std::string_view needle);

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string replaceFirst(std::string_view s, std::string_view from, std::string_view to);
std::vector<std::string> split(std::string_view s, char sep);

// Whole-number conversion as the suite's tools do it: leading blanks allowed, an
// optional sign, decimal digits or "$"/"0x" hexadecimal; nothing may follow.
// Throws ConversionError("'s' is not a valid integer value").
std::int32_t strToInt(std::string_view s);
std::optional<std::int32_t> tryStrToInt(std::string_view s);
std::int32_t strToIntDef(std::string_view s, std::int32_t fallback);
// A number (0 false, any other true) or "True"/"False" in any letter case,
// with blanks around it allowed. Numbers are whole numbers as strToInt reads
// them, or decimals with a fraction ("." or ",") and/or an exponent: "1.0",
// "0,0", "-1", "2e3". Any other text, blank included, is not a Boolean:
// throws ConversionError("'s' is not a valid boolean value").
bool strToBool(std::string_view s);

// Splits text into lines at CR LF, LF or a lone CR (a memo's view of text).
std::vector<std::string> splitLines(std::string_view text);

}  // namespace tavo
