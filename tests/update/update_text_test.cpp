/*
 * Tests the update text helpers: extracting digits from version and size strings, turning the
 * difference between a local and a web date into its text form, and refusing file names that could
 * name a path.
 */
#include <gtest/gtest.h>

#include "base/datetime.hpp"
#include "update/update_text.hpp"

namespace tavo {
namespace {

TEST(SomenteDigitos, KeepsDigitsInOrder) {
    EXPECT_EQ(somenteDigitos("9.20.0.0"), "92000");
    EXPECT_EQ(somenteDigitos("12.345,67 Kb"), "1234567");
    // Input with no digits at all gives an empty string, not an error.
    EXPECT_EQ(somenteDigitos("abc"), "");
}

TEST(DiferencaDataHora, SplitsTheDifference) {
    struct Case {
        DateTime local, web;
        const char* expected;
    };
    // The third case has the local copy newer than the web one and expects just "0"; the last
    // spans two midnights and ends one second later.
    const Case cases[] = {
        {.local = {2024, 3, 15, 10, 0}, .web = {2024, 3, 15, 12, 5}, .expected = "0250"},
        {.local = {2024, 3, 15, 10, 0}, .web = {2024, 3, 15, 10, 1}, .expected = "0010"},
        {.local = {2024, 3, 15, 10, 1}, .web = {2024, 3, 15, 10, 0}, .expected = "0"},
        {.local = {2024, 3, 15, 10, 0}, .web = {2024, 3, 15, 10, 0}, .expected = "0000"},
        {.local = {2024, 3, 14, 23, 59, 59}, .web = {2024, 3, 16, 0, 0, 0}, .expected = "1001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diferencaDataHora(toDayFraction(c.local), toDayFraction(c.web)), c.expected);
}

TEST(EhNomeDeArquivoSimples, RefusesAnythingThatIsAPath) {
    // Names that only begin with dots pass, but "." and ".." fail, as do either slash, a drive
    // prefix, a UNC prefix and tab or newline characters.
    for (const char* ok : {"modulo.exe", "tavo9.chm", "Leia Me.txt", "pt_br.aff", "..x"}) EXPECT_TRUE(ehNomeDeArquivoSimples(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x.exe", "a/b.exe", "a\\b.exe", "C:x.exe", "c:\\w\\x.exe",
                            "\\\\srv\\share\\x", "/etc/passwd", "x\ty", "x\ny"})
        EXPECT_FALSE(ehNomeDeArquivoSimples(bad)) << bad;
}

}  // namespace
}  // namespace tavo
