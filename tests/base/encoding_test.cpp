/*
 * Checks conversion between Windows-1252, UTF-8 and UTF-16, and the UTF-8 validator that
 * decodeText uses to choose between the two byte encodings.
 */
#include <gtest/gtest.h>

#include "base/encoding.hpp"

namespace tavo {
namespace {

TEST(Encoding, Cp1252RoundTripsEveryByte) {
    std::string all;
    // All 256 byte values in order, so a single mapping slip shows up as a failed round trip.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = cp1252ToUtf8(all);
    EXPECT_TRUE(isValidUtf8(utf8));
    EXPECT_EQ(utf8ToCp1252(utf8), all);
}

TEST(Encoding, KnownCharacters) {
    EXPECT_EQ(utf8ToCp1252("Atualização €"), "Atualiza\xE7\xE3o \x80");
    EXPECT_EQ(cp1252ToUtf8("S\xC1" "B \x93x\x94"), "SÁB “x”");
    EXPECT_EQ(utf8ToCp1252("日本"), "??");
}

TEST(Encoding, DecodeTextPrefersUtf8AndFallsBackToCp1252) {
    // A leading UTF-8 byte-order mark is dropped; bytes that are not valid UTF-8 are read as
    // Windows-1252.
    EXPECT_EQ(decodeText("\xEF\xBB\xBF" "ação"), "ação");
    EXPECT_EQ(decodeText("a\xE7\xE3o"), "ação");
    EXPECT_FALSE(isValidUtf8("\xC0\x80"));        // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));    // surrogate
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));        // cut short
}

TEST(Encoding, Utf16RoundTrip) {
    const std::string text = "Olá 😀 €";
    const std::u16string units = utf8ToUtf16(text);
    // "Olá 😀 €" has seven characters, and the emoji needs two UTF-16 units, giving 8.
    EXPECT_EQ(units.size(), 8u);  // the emoji takes a surrogate pair
    EXPECT_EQ(utf16ToUtf8(units), text);
}

}  // namespace
}  // namespace tavo
