/*
 * Checks the text helpers: trimming, ASCII-only case handling, integer and Boolean parsing with
 * ConversionError on failure, replace and split, and RunLog's line handling. These helpers work on
 * UTF-8 bytes, so non-ASCII characters pass through unchanged.
 */
#include <gtest/gtest.h>

#include "base/run_log.hpp"
#include "base/text.hpp"

namespace tavo {
namespace {

TEST(Text, TrimRemovesEveryControlCharacterAndSpaceButNothingElse) {
    // Tab, CR, LF, space and the control bytes 0x01 and 0x1F are all removed from both ends.
    EXPECT_EQ(trim(std::string("\t\r\n \x01" "abc \x1f", 10)), "abc");
    // The no-break space is two bytes at or above 0x80, so trimming leaves it alone.
    EXPECT_EQ(trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space is data
    EXPECT_EQ(trimLeft("  a "), "a ");
    EXPECT_EQ(trimRight("  a "), "  a");
    EXPECT_EQ(trim(""), "");
}

TEST(Text, CaseChangeTouchesAsciiLettersOnly) {
    // Only a to z change case, so "á" stays lower in the result.
    EXPECT_EQ(upperAscii("sáb seg"), "SáB SEG");
    EXPECT_EQ(lowerAscii("ÁGUA Tavo_8"), "Água tavo_8");
    EXPECT_TRUE(equalsIgnoreCaseAscii("tavo_8", "TAVO_8"));
    EXPECT_FALSE(equalsIgnoreCaseAscii("á", "Á"));
    // The result is a byte offset: "C:\Sistemas\" is 12 bytes long, so "tavo_8" starts at 12.
    EXPECT_EQ(findIgnoreCaseAscii(R"(C:\Sistemas\tavo_8\Dados)", "TAVO_8"), 12u);
}

TEST(Text, StrToIntAcceptsWhatTheSuitesToolsAccept) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Leading spaces, a sign, '$' hex and "0x" hex are accepted; trailing space, decimals, empty
    // text and a bare sign are not.
    const Case cases[] = {
        {.text = "0", .value = 0},         {.text = "  42", .value = 42},      {.text = "-7", .value = -7},
        {.text = "+3", .value = 3},        {.text = "$1F", .value = 31},       {.text = "0x10", .value = 16},
        {.text = "2147483647", .value = 2147483647},
        {.text = "-2147483648", .value = -2147483647 - 1},
        {.text = "2147483648", .value = std::nullopt},
        {.text = "42 ", .value = std::nullopt}, {.text = "", .value = std::nullopt},
        {.text = "1.5", .value = std::nullopt}, {.text = "abc", .value = std::nullopt},
        {.text = "-", .value = std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tryStrToInt(c.text), c.value) << '"' << c.text << '"';
    // strToInt is the throwing form of tryStrToInt.
    EXPECT_THROW(strToInt("x1"), ConversionError);
    try {
        strToInt("x1");
    } catch (const ConversionError& e) {
        // The message quotes the input exactly as it was given.
        EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
    }
}

TEST(Text, StrToBoolTakesNumbersAndBooleanWords) {
    struct Case {
        const char* text;
        std::optional<bool> value;  // nullopt: not a Boolean
    };
    // Either ',' or '.' is accepted as the decimal mark.
    const Case cases[] = {
        // Whole numbers, decimals and exponents: 0 is false, any other number true.
        {.text = "1", .value = true},         {.text = "-1", .value = true},     {.text = "0", .value = false},
        {.text = "2", .value = true},         {.text = "1.0", .value = true},    {.text = "0.0", .value = false},
        {.text = " 1 ", .value = true},       {.text = "\t0\r\n", .value = false}, {.text = "-0", .value = false},
        {.text = "0,5", .value = true},       {.text = "0,0", .value = false},   {.text = ".5", .value = true},
        {.text = "1.", .value = true},        {.text = "+0.000", .value = false}, {.text = "1e3", .value = true},
        {.text = "0E-7", .value = false},     {.text = "0.001", .value = true},  {.text = "$0", .value = false},
        {.text = "0x10", .value = true},      {.text = "99999999999", .value = true},
        {.text = "-0.00000000000000000000000001", .value = true},
        // The words, in any letter case.
        {.text = "TRUE", .value = true},      {.text = "false", .value = false}, {.text = " True ", .value = true},
        // Neither.
        {.text = "sim", .value = std::nullopt},   {.text = "", .value = std::nullopt},
        {.text = "  ", .value = std::nullopt},    {.text = ".", .value = std::nullopt},
        {.text = "-", .value = std::nullopt},     {.text = "1.0.0", .value = std::nullopt},
        {.text = "1,5.0", .value = std::nullopt}, {.text = "1 0", .value = std::nullopt},
        {.text = "1e", .value = std::nullopt},    {.text = "e5", .value = std::nullopt},
        {.text = "0x", .value = std::nullopt},    {.text = "inf", .value = std::nullopt},
        {.text = "nan", .value = std::nullopt},   {.text = "1h", .value = std::nullopt},
        {.text = "truey", .value = std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.value) {
            // Only a case with a value is expected to parse; the others must throw.
            EXPECT_EQ(strToBool(c.text), *c.value) << '"' << c.text << '"';
        } else {
            EXPECT_THROW(strToBool(c.text), ConversionError) << '"' << c.text << '"';
        }
    }
    try {
        strToBool("1.0.0");
        // This is reached only if strToBool did not throw.
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'1.0.0' is not a valid boolean value");
    }
}

TEST(Text, ReplaceAndSplit) {
    // Only the first "á" is replaced; the count of matches is by substring, not by character.
    EXPECT_EQ(replaceFirst("sáb sáb", "á", "a"), "sab sáb");
    EXPECT_EQ(replaceAll("SUNSUN", "SUN", "DOM"), "DOMDOM");
    // Empty fields are kept, including the one after a trailing ';'.
    EXPECT_EQ(split("a;;b;", ';'), (std::vector<std::string>{"a", "", "b", ""}));
    // CRLF, LF and a lone CR each end a line, and CRLF counts as one break.
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// RunLog stores lines; add splits its text at line breaks and an empty add still counts as a line.
TEST(RunLog, AppendedBreaksMakeLinesAndTheTextEndsEachLineWithCrLf) {
    RunLog log;
    EXPECT_TRUE(log.isBlank());
    log.add("A\r\nB");
    log.add("");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"A", "B", ""}));
    // text() puts CRLF after every line, the last one included, so three lines give three CRLFs.
    EXPECT_EQ(log.text(), "A\r\nB\r\n\r\n");
    RunLog blanks;
    blanks.add("   ");
    blanks.add("\r\n");
    // Lines that hold only whitespace or breaks still count as blank.
    EXPECT_TRUE(blanks.isBlank());
    EXPECT_EQ(kSeparatorLine.size(), 81u);
}

}  // namespace
}  // namespace tavo
