/*
 * Checks the date-time helpers: pattern formatting against FormatSettings, file stamps, the
 * day-fraction conversion, day-of-week numbering, date validation and locale day names. Each test
 * builds DateTime values by designated initializers and compares the helpers' output with literal
 * expected text or numbers.
 */
#include <gtest/gtest.h>

#include "base/datetime.hpp"

namespace tavo {
namespace {

TEST(DateTime, FormatsWithExplicitSettings) {
    // A default-constructed FormatSettings supplies the separators and the short date form that
    // "ddddd" expands to, here "21/01/2025".
    const FormatSettings fs;
    const DateTime t{.year = 2025, .month = 1, .day = 21, .hour = 8, .minute = 1, .second = 5, .millisecond = 7};
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // Letter case in the pattern makes no difference, and "MM" right after an hour token is read
    // as minutes, giving "08:01" and not the month "01".
    const Case cases[] = {
        {.pattern = "DD/MM/YYYY", .expected = "21/01/2025"},
        {.pattern = "HH:MM", .expected = "08:01"},  // minutes right after an hour
        {.pattern = "hh:nn:ss.zzz", .expected = "08:01:05.007"},
        {.pattern = "DDD", .expected = "Tue"},
        {.pattern = "d/m/yy", .expected = "21/1/25"},
        {.pattern = "'at' hh'h'", .expected = "at 08h"},
        {.pattern = "ddddd", .expected = "21/01/2025"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDateTime(c.pattern, t, fs), c.expected) << c.pattern;
    // The stamps ignore the settings: the date is year, month and day run together, and the time
    // is hours and minutes only, so 08:01:05 gives "0801".
    EXPECT_EQ(fileDateStamp(t), "20250121");
    EXPECT_EQ(fileTimeStamp(t), "0801");
}

// The '/' and ':' in a pattern stand for the settings' separators, so "dd/mm/yyyy hh:nn" prints
// with '-' and '.' here.
TEST(DateTime, SeparatorsComeFromTheSettings) {
    FormatSettings fs;
    fs.dateSeparator = '-';
    fs.timeSeparator = '.';
    const DateTime t{.year = 2024, .month = 2, .day = 29, .hour = 23, .minute = 59};
    EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn", t, fs), "29-02-2024 23.59");
}

TEST(DateTime, DayFractionRoundTrip) {
    // Day 0 is 30 December 1899, and the fraction after the point is the time of day: noon on 1
    // January 2000 is 36526 days plus 0.5.
    EXPECT_DOUBLE_EQ(toDayFraction({.year = 1899, .month = 12, .day = 30}), 0.0);
    EXPECT_DOUBLE_EQ(toDayFraction({.year = 2000, .month = 1, .day = 1, .hour = 12}), 36526.5);
    const DateTime t{.year = 2026, .month = 12, .day = 15, .hour = 6, .minute = 8, .second = 52, .millisecond = 999};
    // The round trip must keep milliseconds, so 06:08:52.999 has to come back exactly after
    // passing through a double.
    EXPECT_EQ(fromDayFraction(toDayFraction(t)), t);
    // Days are numbered from 1 on Sunday, so Monday is 2.
    EXPECT_EQ(dayOfWeek({.year = 2025, .month = 1, .day = 20}), 2);  // a Monday
    EXPECT_EQ(dayOfWeek({.year = 2026, .month = 12, .day = 13}), 1);  // a Sunday
    EXPECT_FALSE(isValidDate(2025, 2, 29));
    EXPECT_TRUE(isValidDate(2024, 2, 29));
}

TEST(DateTime, DayNamesComeFromTheNamedLocale) {
    EXPECT_EQ(formatSettingsForLocale("C").shortDayNames[6], "Sat");
    const FormatSettings pt = formatSettingsForLocale("pt_BR.UTF-8");
    // A returned English "Sun" means the Portuguese locale could not be loaded, so the test is
    // skipped.
    if (pt.shortDayNames[0] == "Sun") GTEST_SKIP() << "pt_BR.UTF-8 is not generated; scripts/setup.sh makes it";
    // glibc abbreviates "sáb", Windows' own data (and Wine's) "sáb.".
    auto withoutDot = [](std::string s) { return s.ends_with('.') ? s.substr(0, s.size() - 1) : s; };
    EXPECT_EQ(withoutDot(pt.shortDayNames[6]), "sáb");
    EXPECT_EQ(withoutDot(pt.shortDayNames[1]), "seg");
}

}  // namespace
}  // namespace tavo
