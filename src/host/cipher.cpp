/*
 * Implements a reversible cipher over UTF-16 code units and a salted, chained variant written in
 * hex. The class keeps Key, Text, CriptoBin and CriptoHex as linked properties. Setting Text
 * enciphers it into both enciphered forms. Setting either enciphered form deciphers Text and
 * rebuilds the other form from it. Changing the key clears all three. The Bin form reverses the
 * text and XORs each unit with a byte made from the key and the unit's 1-based position. The 128
 * forms keep no state and read only the key.
 */
#include "host/cipher.hpp"

#include <algorithm>
#include <chrono>
#include <random>

#include "base/encoding.hpp"
#include "base/text.hpp"

namespace tavo {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";

std::u16string invertText(std::u16string_view s) { return std::u16string(s.rbegin(), s.rend()); }

// Only the low byte of the unit is written, so 0x012A gives "2A".
std::string byteToHex(unsigned code) {
    const unsigned b = code & 0xFF;
    return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

// Position (1-based) of the upper-cased digit in "0123456789ABCDEF", 0 when
// absent; so a character that is no digit counts as -1 in the formula.
int digitPosition(char16_t c) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    for (std::size_t i = 0; i < kDigits.size(); ++i)
        if (c == static_cast<char16_t>(kDigits[i])) return static_cast<int>(i) + 1;
    return 0;
}

unsigned hexToByte(char16_t first, char16_t second) {
    // Worked example: "FF" gives (16-1)*16 + (16-1) = 255. A non-digit counts as -1, so "G0" gives
    // -16, which the wrap below turns into 240 rather than an error.
    const int v = (digitPosition(first) - 1) * 16 + (digitPosition(second) - 1);
    return static_cast<unsigned>(((v % 256) + 256) % 256);
}

std::string binToHex(std::u16string_view bin) {
    std::string out;
    for (char16_t c : bin) out += byteToHex(c);
    return out;
}

// Blank means every unit is a space or a control code. An empty string is blank too, because
// all_of over an empty range is true.
bool blank(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c <= u' '; });
}

// "%1.2x" of a whole number: at least two upper-case hexadecimal digits.
std::string hex2(unsigned v) {
    std::string out;
    // The do-while writes at least one digit, so 0 becomes "0" and then "00". Values above 255
    // give three or more digits.
    do {
        out.insert(out.begin(), kDigits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    while (out.size() < 2) out.insert(out.begin(), '0');
    return out;
}

}  // namespace

TEvCriptografa::TEvCriptografa(std::string_view key) : key_(utf8ToUtf16(key)) {}

std::string TEvCriptografa::Key() const { return utf16ToUtf8(key_); }
std::string TEvCriptografa::Text() const { return utf16ToUtf8(text_); }
std::string TEvCriptografa::CriptoHex() const { return utf16ToUtf8(criptoHex_); }

void TEvCriptografa::setKey(std::string_view key) {
    const std::u16string k = utf8ToUtf16(key);
    // Text and both enciphered forms belong to the old key, so they are cleared rather than
    // re-derived. Setting the same key again keeps them.
    if (k == key_) return;
    key_ = k;
    text_.clear();
    criptoBin_.clear();
    criptoHex_.clear();
}

void TEvCriptografa::setText(std::string_view text) {
    const std::u16string t = utf8ToUtf16(text);
    if (t == text_) return;
    text_ = t;
    // Both enciphered forms come from the new Text, so the three properties stay consistent.
    // Setting an unchanged Text keeps the stored forms.
    criptoBin_ = TextToCriptoBin(text_);
    criptoHex_ = utf8ToUtf16(binToHex(criptoBin_));
}

void TEvCriptografa::setCriptoBin(std::u16string_view criptoBin) {
    if (criptoBin == criptoBin_) return;
    criptoBin_ = criptoBin;
    text_ = CriptoBinToText(criptoBin_);
    // Re-enciphering the deciphered Text reproduces criptoBin_ exactly, because the XOR undoes
    // itself.
    criptoHex_ = utf8ToUtf16(binToHex(TextToCriptoBin(text_)));
}

void TEvCriptografa::setCriptoHex(std::string_view criptoHex) {
    const std::u16string h = utf8ToUtf16(criptoHex);
    if (h == criptoHex_) return;
    criptoHex_ = h;
    // criptoHex_ keeps the digits as given, for example in lower case. criptoBin_ is rebuilt from
    // the deciphered Text.
    text_ = CriptoBinToText(hexToBin(criptoHex));
    criptoBin_ = TextToCriptoBin(text_);
}

std::u16string TEvCriptografa::xorWithKey(std::u16string_view s) const {
    // An empty key yields empty output, not the input unchanged.
    if (key_.empty()) return {};
    const std::size_t len = key_.size();
    std::u16string out(s);
    // Trace with key "AB" and the reversed text "ih". At p=1 the key unit is 66, so m=67 and
    // 105^67=42. At p=2 the key unit is 65, so m=67 and 104^67=43. The hex form is "2A2B".
    for (std::size_t p = 1; p <= out.size(); ++p) {
        const char16_t k = key_[p % len];  // position (p mod L) + 1, counted from 1
        // m is always below 256, so only the unit's low byte changes and any high byte passes
        // through.
        const unsigned m = (static_cast<unsigned>(k) + static_cast<unsigned>(p)) % 256;
        out[p - 1] = static_cast<char16_t>(out[p - 1] ^ m);
    }
    return out;
}

// Reversing before the XOR, and XORing before reversing in CriptoBinToText, makes the two calls
// exact inverses. The mask depends on the position in the reversed string.
std::u16string TEvCriptografa::TextToCriptoBin(std::u16string_view text) const { return xorWithKey(invertText(text)); }

std::u16string TEvCriptografa::CriptoBinToText(std::u16string_view bin) const { return invertText(xorWithKey(bin)); }

std::string TEvCriptografa::TextToCriptoHex(std::string_view text) const {
    return binToHex(TextToCriptoBin(utf8ToUtf16(text)));
}

std::u16string TEvCriptografa::hexToBin(std::string_view hex) const {
    const std::u16string units = utf8ToUtf16(hex);
    std::u16string bin;
    // Input is read in pairs. A trailing odd character is dropped, and bad digits map through
    // hexToByte instead of failing.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2)
        bin += static_cast<char16_t>(hexToByte(units[i], units[i + 1]));
    return bin;
}

std::string TEvCriptografa::CriptoHexToText(std::string_view hex) const {
    return utf16ToUtf8(CriptoBinToText(hexToBin(hex)));
}

std::string TEvCriptografa::TextToCripto128(std::string_view text) const {
    const std::u16string s = utf8ToUtf16(text);
    if (blank(s) || blank(key_)) return {};
    // Mixing the clock with random_device keeps the salt from repeating between calls made close
    // together.
    std::mt19937 rng(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     std::random_device{}());
    unsigned a = rng() % 256;
    std::string out = hex2(a);
    std::size_t j = 0;
    for (char16_t c : s) {
        // j cycles 1, 2, …, key length, then back to 1.
        j = j < key_.size() ? j + 1 : 1;
        // Example: salt 16, key "A" (65), text "B" (66). (16+66)%255 = 82, and 82^65 = 19, so the
        // output is "1013".
        a = ((a + c) % 255) ^ key_[j - 1];
        out += hex2(a);
    }
    return out;
}

std::string TEvCriptografa::Cripto128ToText(std::string_view text) const {
    const std::u16string s = utf8ToUtf16(text);
    if (blank(s) || blank(key_)) return {};
    // A pair is read as "$" + up to two characters, as the suite's StrToInt reads
    // it: a missing or bad pair is a conversion error.
    auto pairAt = [&](std::size_t q) {
        // The start is clamped to the end. A missing pair then becomes an empty substring, and the
        // conversion fails instead of substr throwing out_of_range.
        const std::u16string pair = s.substr(std::min(q - 1, s.size()), 2);
        return static_cast<unsigned>(strToInt("$" + utf16ToUtf8(pair)));
    };
    unsigned a = pairAt(1);
    std::u16string out;
    std::size_t j = 0;
    std::size_t q = 3;
    // The do-while reads at least one pair after the salt. For "1013": a=16, c=19, e=19^65=82, and
    // 82-16=66 gives "B".
    do {
        const unsigned c = pairAt(q);
        j = j < key_.size() ? j + 1 : 1;
        const unsigned e = c ^ key_[j - 1];
        // This undoes (a + c) % 255. When e is not above a, the 255 added back restores the
        // wrapped sum.
        out += static_cast<char16_t>(e > a ? e - a : e - a + 255);
        a = c;
        q += 2;
    } while (q < s.size());
    return utf16ToUtf8(out);
}

}  // namespace tavo
