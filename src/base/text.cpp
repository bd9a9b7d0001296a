/*
 * ASCII string helpers and integer and boolean parsing used across the program. Case folding
 * touches only A–Z and a–z. tryStrToInt is the core parser: strToInt turns its failure into a
 * ConversionError and strToIntDef into a default. strToBool tries it before a decimal scan and the
 * words true and false. splitLines feeds RunLog::add.
 */
#include "base/text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tavo {

namespace {
// Bytes 0 to 32 count as blank, so control characters and line breaks are trimmed, while bytes
// above 127 never are, which keeps UTF-8 characters intact.
bool blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string trimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && blank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string trimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && blank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string upperAscii(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), up);
    return r;
}

std::string lowerAscii(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), low);
    return r;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

bool startsWithIgnoreCaseAscii(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoreCaseAscii(s.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoreCaseAscii(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equalsIgnoreCaseAscii(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t findIgnoreCaseAscii(std::string_view s, std::string_view needle) {
    if (needle.size() > s.size()) return std::string_view::npos;
    // Each window is compared in turn, so the cost grows with both lengths; an empty needle
    // matches at 0.
    for (std::size_t i = 0; i + needle.size() <= s.size(); ++i)
        if (equalsIgnoreCaseAscii(s.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty search string would match at every position, so the text is returned unchanged.
    if (from.empty()) return std::string(s);
    std::string r;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        r.append(s.substr(pos, hit - pos)).append(to);
        // The search resumes after the replaced match, so inserted text is never searched again:
        // replacing "a" with "aa" in "aa" gives "aaaa".
        pos = hit + from.size();
    }
    r.append(s.substr(pos));
    return r;
}

std::string replaceFirst(std::string_view s, std::string_view from, std::string_view to) {
    std::size_t hit = from.empty() ? std::string_view::npos : s.find(from);
    if (hit == std::string_view::npos) return std::string(s);
    std::string r(s.substr(0, hit));
    r.append(to).append(s.substr(hit + from.size()));
    return r;
}

// Always yields at least one part: "" gives one empty string, and "a,,b" split on ',' gives "a",
// "", "b".
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = s.find(sep, pos);
        if (hit == std::string_view::npos) {
            parts.emplace_back(s.substr(pos));
            return parts;
        }
        parts.emplace_back(s.substr(pos, hit - pos));
        pos = hit + 1;
    }
}

std::optional<std::int32_t> tryStrToInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    // '$' or "0x" after the sign selects hexadecimal, so "-$10" gives -16.
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::string_view digits = s.substr(i);
    if (digits.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // from_chars into an unsigned value accepts no sign of its own, so "+-5" fails, and a value
    // beyond 64 bits reports an error code.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // A positive hex value up to 0xFFFFFFFF is taken as a 32-bit pattern, so "$FFFFFFFF" gives -1;
    // larger or negative hex values fall through to the signed range check.
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull)  // hex may spell a negative 32-bit value
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    // The negative limit is one larger, so "-2147483648" is accepted while "2147483648" is
    // rejected.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (magnitude > limit) return std::nullopt;
    // The negation happens in 64 bits, so 2147483648 is negated without overflow before the
    // narrowing.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

std::int32_t strToInt(std::string_view s) {
    if (auto v = tryStrToInt(s)) return *v;
    throw ConversionError("'" + std::string(s) + "' is not a valid integer value");
}

std::int32_t strToIntDef(std::string_view s, std::int32_t fallback) { return tryStrToInt(s).value_or(fallback); }

namespace {

// Whether a decimal number (sign, digits with at most one "." or "," between
// or around them, an optional exponent) is other than zero; nullopt when the
// text is no such number. Only zero-ness matters, so the value is never
// computed: a number is zero exactly when every digit before the exponent is.
std::optional<bool> decimalIsNonZero(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool anyDigit = false, nonZero = false, separator = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            nonZero = nonZero || c != '0';
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // The exponent needs at least one digit but is otherwise ignored, since it cannot change
        // whether the number is zero.
        if (i == digits) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return nonZero;
}

}  // namespace

bool strToBool(std::string_view s) {
    const std::string t = trim(s);
    if (auto v = tryStrToInt(t)) return *v != 0;  // also the "$1F" / "0x10" forms
    // Decimals reach this point: "0,0" is false, while "0.5" and "1e5" are true.
    if (auto v = decimalIsNonZero(t)) return *v;
    if (equalsIgnoreCaseAscii(t, "true")) return true;
    if (equalsIgnoreCaseAscii(t, "false")) return false;
    // Text in none of these forms throws instead of defaulting, and the message quotes the
    // untrimmed input.
    throw ConversionError("'" + std::string(s) + "' is not a valid boolean value");
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // A CR LF pair counts as one break, while a lone CR or LF each ends a line, so
            // "a\r\n\nb" gives "a", "", "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    // A trailing break adds no empty last line, and empty text gives no lines; RunLog::add relies
    // on both rules when it adds its own empty line.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace tavo
