/*
 * Checks IniFile, which parses profile text into case-insensitive sections and keys, either from a
 * string with fromText or from disk with load. A missing, unreadable or binary file yields an
 * empty profile that answers with the caller's defaults.
 */
#include <gtest/gtest.h>

#include "base/ini.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

TEST(IniFile, ReadsLikeTheWindowsProfileFunctions) {
    // CRLF line ends, trailing spaces after values, a key repeated in one section and a line
    // without '=' all appear in this text, matching the cases below.
    const auto ini = IniFile::fromText(
        "; a comment\r\n"
        "[COFIG]\r\n"
        "Download_Semana = SEG;QUA;SEX  \r\n"
        "download_hora=08:00;12:30\r\n"
        "Empty=\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Dup=first\r\n"
        "Dup=second\r\n"
        "this line has no equals sign\r\n"
        "[tavo]\r\n"
        "Ano=2025\r\n"
        "Num=abc\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Section and key lookups ignore letter case, surrounding double quotes are stripped while the
    // spaces inside them are kept, and a repeated key returns its first value.
    const Case cases[] = {
        {.section = "cofig", .key = "DOWNLOAD_SEMANA", .expected = "SEG;QUA;SEX"},
        {.section = "COFIG", .key = "Download_Hora", .expected = "08:00;12:30"},
        {.section = "COFIG", .key = "Empty", .expected = ""},
        {.section = "COFIG", .key = "Quoted", .expected = "  spaced  "},
        {.section = "COFIG", .key = "Dup", .expected = "first"},
        {.section = "COFIG", .key = "Missing", .expected = "<default>"},
        {.section = "NOPE", .key = "Ano", .expected = "<default>"},
        {.section = "TAVO", .key = "ano", .expected = "2025"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(ini.readInteger("TAVO", "Ano", 0), 2025);
    // "abc" is not a number, so the default 7 comes back rather than a parse error.
    EXPECT_EQ(ini.readInteger("TAVO", "Num", 7), 7);
    EXPECT_TRUE(ini.hasSection("Cofig"));
}

TEST(IniFile, MissingOrUnreadableFileGivesDefaults) {
    test::TempDir dir;
    EXPECT_EQ(IniFile::load(dir / "absent.ini").readString("A", "B", "d"), "d");
    // Passing the folder itself must also give the default and not throw.
    EXPECT_EQ(IniFile::load(dir.path()).readString("A", "B", "d"), "d");  // a folder, not a file
    // The explicit length of 10 keeps the embedded NUL bytes, which a C string would cut off.
    test::writeFile(dir / "bin.ini", std::string("\0\0\xFF[A]\nB=\xE7", 10));
    // Only surviving the load is checked; what is read from binary content is left open.
    EXPECT_NO_FATAL_FAILURE((void)IniFile::load(dir / "bin.ini").readString("A", "B", "d"));
}

TEST(IniFile, Windows1252FileIsReadAsUtf8Text) {
    test::TempDir dir;
    // The single byte for 'Á' in Windows-1252 must come back as UTF-8 "SÁB".
    test::writeFile(dir / "x.ini", "[S]\r\nK=S\xC1" "B\r\n");
    EXPECT_EQ(IniFile::load(dir / "x.ini").readString("S", "K", ""), "SÁB");
}

}  // namespace
}  // namespace tavo
