#include "host/cipher.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/encoding.hpp"
#include "base/text.hpp"

namespace tavo {
namespace {

TEST(TEvCriptografa, HexValueWorkedOutByHand) {
    // key "ABCD", text "ab": reversed "ba";
    // p=1: key[2]='B'=66, m=67=0x43, 'b'(0x62)^0x43=0x21;
    // p=2: key[3]='C'=67, m=69=0x45, 'a'(0x61)^0x45=0x24.
    const TEvCriptografa crip("ABCD");
    EXPECT_EQ(crip.TextToCriptoHex("ab"), "2124");
    EXPECT_EQ(crip.CriptoHexToText("2124"), "ab");
    // position L uses the key's first character: p=4 -> 'A'=65, m=69=0x45, 'w'(0x77)^0x45=0x32 (last pair)
    EXPECT_EQ(crip.TextToCriptoHex("wxyz").substr(6), "32");
}

TEST(TEvCriptografa, BinAndHexRoundTrips) {
    const TEvCriptografa crip("k3Y!");
    for (const std::string text : {"", "a", "administrador", "S3nh@ %forte com ação", "\x7F\u00FF\u00A0 x"}) {
        const std::u16string bin = crip.TextToCriptoBin(utf8ToUtf16(text));
        EXPECT_EQ(crip.CriptoBinToText(bin), utf8ToUtf16(text)) << text;
        const std::string hex = crip.TextToCriptoHex(text);
        EXPECT_EQ(hex.size(), 2 * utf8ToUtf16(text).size()) << text;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        EXPECT_EQ(crip.CriptoHexToText(hex), text) << text;
    }
    // The Bin form keeps every 16-bit character; the Hex form only the low byte.
    const std::string wide = "€ 漢字";
    EXPECT_EQ(crip.CriptoBinToText(crip.TextToCriptoBin(utf8ToUtf16(wide))), utf8ToUtf16(wide));
    EXPECT_EQ(crip.CriptoHexToText(crip.TextToCriptoHex("€")), "\u00AC");  // U+20AC keeps 0xAC
    // lower-case digits read as upper case; a trailing odd digit is ignored
    EXPECT_EQ(crip.CriptoHexToText(lowerAscii(crip.TextToCriptoHex("ab")) + "F"), "ab");
}

TEST(TEvCriptografa, SaltedFormDiffersPerCallAndDeciphers) {
    const TEvCriptografa crip("ABCD");
    std::set<std::string> forms;
    for (int i = 0; i < 20; ++i) {
        const std::string c = crip.TextToCripto128("usuario.rede");
        EXPECT_EQ(c.size(), 2 + 2 * std::string("usuario.rede").size());
        EXPECT_EQ(crip.Cripto128ToText(c), "usuario.rede");
        forms.insert(c);
    }
    EXPECT_GT(forms.size(), 1u);

    // Code 0 and code 255 give the same pair while the value before is below 255.
    const std::string zero("\0", 1);
    for (int i = 0; i < 20; ++i) {
        const std::string c = crip.TextToCripto128(zero + "x");
        const bool saltBelow255 = c.substr(0, 2) != "FF";
        EXPECT_EQ(crip.Cripto128ToText(c), (saltBelow255 ? std::string("\u00FF") : zero) + "x");
    }
    EXPECT_EQ(crip.TextToCripto128("   "), "");
    EXPECT_EQ(crip.Cripto128ToText(""), "");
    EXPECT_THROW(crip.Cripto128ToText("AB"), ConversionError);
    EXPECT_THROW(crip.Cripto128ToText("AB12ZZ"), ConversionError);
}

TEST(TEvCriptografa, SettersAndTheirNoOpOnEqualRule) {
    TEvCriptografa crip("ABCD");
    crip.setCriptoHex("2124");
    EXPECT_EQ(crip.Text(), "ab");
    EXPECT_EQ(crip.CriptoBin(), crip.TextToCriptoBin(u"ab"));

    crip.setText("xyz");
    EXPECT_EQ(crip.CriptoHex(), crip.TextToCriptoHex("xyz"));
    EXPECT_EQ(crip.CriptoBin(), crip.TextToCriptoBin(u"xyz"));

    crip.setCriptoBin(crip.TextToCriptoBin(u"ab"));
    EXPECT_EQ(crip.Text(), "ab");
    EXPECT_EQ(crip.CriptoHex(), "2124");

    // A hex text with a trailing odd digit deciphers to the same text; setting
    // that same text again changes nothing, so the odd digit stays.
    crip.setCriptoHex("21240");
    EXPECT_EQ(crip.Text(), "ab");
    crip.setText("ab");
    EXPECT_EQ(crip.CriptoHex(), "21240");

    // The same key keeps the texts; another key clears all three.
    crip.setKey("ABCD");
    EXPECT_EQ(crip.Text(), "ab");
    crip.setKey("WXYZ");
    EXPECT_EQ(crip.Key(), "WXYZ");
    EXPECT_EQ(crip.Text(), "");
    EXPECT_EQ(crip.CriptoHex(), "");
    EXPECT_TRUE(crip.CriptoBin().empty());
}

TEST(TEvCriptografa, EmptyKeyGivesEmptyTextEverywhere) {
    TEvCriptografa crip("");
    EXPECT_EQ(crip.TextToCriptoHex("abc"), "");
    EXPECT_EQ(crip.CriptoHexToText("2124"), "");
    EXPECT_TRUE(crip.TextToCriptoBin(u"abc").empty());
    EXPECT_EQ(crip.TextToCripto128("abc"), "");
    EXPECT_EQ(crip.Cripto128ToText("AB12"), "");
    crip.setCriptoHex("2124");
    EXPECT_EQ(crip.Text(), "");
}

}  // namespace
}  // namespace tavo
