#pragma once
// TEvCriptografa: the suite's small text cipher, used to keep the network
// account in TAVO.INI. It works on 16-bit character codes (UTF-16 code units);
// text goes in and comes out as UTF-8. Three enciphered forms:
//   Bin  the text reversed, each unit's low byte XORed with a key-derived byte;
//   Hex  the Bin form's low bytes as upper-case hexadecimal digit pairs;
//   128  a random salt byte, then one chained byte per character, in hex.
// The key comes from the service's settings ([CRIPTOGRAFIA] CHAVE in
// DOWNLOAD_TAVO8_SV.ini) and must be the one the value was enciphered with.
// With an empty key every form, and every decipherment, is empty text: there
// is nothing to combine the text with, and an empty result shows plainly that
// the key is missing instead of passing on a wrong account.
#include <string>
#include <string_view>

namespace tavo {

class TEvCriptografa {
public:
    explicit TEvCriptografa(std::string_view key);

    // Properties. Each setter does nothing when the new value equals the stored one.
    // Key: stores it and clears Text, CriptoBin and CriptoHex.
    std::string Key() const;
    void setKey(std::string_view key);
    // Text: stores it and enciphers it into CriptoBin and CriptoHex.
    std::string Text() const;
    void setText(std::string_view text);
    // CriptoBin (16-bit units, which need not be valid UTF-16): stores it,
    // deciphers Text from it and makes CriptoHex from Text.
    const std::u16string& CriptoBin() const { return criptoBin_; }
    void setCriptoBin(std::u16string_view criptoBin);
    // CriptoHex: stores it, deciphers Text from it and makes CriptoBin from Text.
    // Deciphering a stored value is setCriptoHex(value), then Text().
    std::string CriptoHex() const;
    void setCriptoHex(std::string_view criptoHex);

    std::u16string TextToCriptoBin(std::u16string_view text) const;
    std::u16string CriptoBinToText(std::u16string_view bin) const;
    std::string TextToCriptoHex(std::string_view text) const;
    std::string CriptoHexToText(std::string_view hex) const;
    // Different at every call for the same text (random salt); empty when the
    // text or the key is blank.
    std::string TextToCripto128(std::string_view text) const;
    // Throws ConversionError when a digit pair is not hexadecimal or no pair
    // follows the salt; empty when the text or the key is blank.
    std::string Cripto128ToText(std::string_view text) const;

private:
    std::u16string xorWithKey(std::u16string_view s) const;
    std::u16string hexToBin(std::string_view hex) const;

    std::u16string key_;
    std::u16string text_;
    std::u16string criptoBin_;
    std::u16string criptoHex_;
};

}  // namespace tavo
