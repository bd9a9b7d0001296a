// Arbitrary text through the cipher's decoders under an arbitrary key: each
// decipherment ends with text or the documented ConversionError, and text
// enciphered and deciphered again under a non-empty key comes back whole.
#include "base/encoding.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "host/cipher.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    // The first line is the key, the rest the value.
    const auto nl = input.find('\n');
    const std::string_view key = nl == std::string_view::npos ? std::string_view("TAVO") : input.substr(0, nl);
    const std::string_view value = nl == std::string_view::npos ? input : input.substr(nl + 1);

    TEvCriptografa c(key);
    (void)c.CriptoHexToText(value);
    try {
        (void)c.Cripto128ToText(value);
    } catch (const ConversionError&) {
    }
    std::u16string units;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(value[i]) | static_cast<unsigned char>(value[i + 1]) << 8);
    (void)c.CriptoBinToText(units);
    c.setCriptoHex(value);
    (void)c.Text();

    // Round trips hold where both forms keep one byte a character: text and
    // key of Latin-1 characters (the accounts and keys the suite writes). The
    // 128 form also loses characters 0 and 255 (its sums run modulo 255, as in
    // the suite's programs, whose stored values it must read).
    auto oneByte = [](std::string_view t, char16_t low, char16_t high) {
        if (!isValidUtf8(t)) return false;
        for (char16_t u : utf8ToUtf16(t))
            if (u < low || u > high) return false;
        return true;
    };
    if (!key.empty() && oneByte(key, 0, 0xFF) && oneByte(value, 1, 0xFF)) {
        const std::string text(value);
        if (c.CriptoHexToText(c.TextToCriptoHex(text)) != text) std::abort();
        if (!trim(text).empty() && trim(key).size() > 0 && oneByte(value, 1, 0xFE) &&
            c.Cripto128ToText(c.TextToCripto128(text)) != text)
            std::abort();
    }
    return 0;
}
