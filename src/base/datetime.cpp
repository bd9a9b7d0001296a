/*
 * Converts between calendar dates and two counts: days since 1970-01-01 inside this file, and the
 * suite's day fractions. dayOfWeek, toDayFraction and fromDayFraction all go through daysFromCivil
 * and civilFromDays. formatDateTime reads a pattern token by token and calls itself for the tokens
 * that name a whole date or time format. Only the day and month names come from a locale;
 * separators and patterns keep their defaults.
 */
#include "base/datetime.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/text.hpp"
#include "platform/os_basics.hpp"

namespace tavo {

namespace {

// Zero-pads to at least width digits: pad(5, 2) is "05", pad(2025, 2) stays "2025".
std::string pad(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

// Days from 0001-01-01 (proleptic Gregorian) to the date.
std::int64_t daysFromCivil(int y, int m, int d) {
    // Counts years from March so the leap day falls at the end of a year; January and February
    // belong to the year before. The result is days since 1970-01-01, negative before it, so
    // 1970-01-01 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;  // days since 1970-01-01
}

// Inverse of daysFromCivil: turns days since 1970-01-01 back into year, month and day, moving the
// last two months of the March-based year into the next calendar year.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// The count from 1970-01-01 back to 30/12/1899, the suite's day zero: -25569.
const std::int64_t kEpochOffset = daysFromCivil(1899, 12, 30);

}  // namespace

// When the locale's names cannot be read the defaults are returned as they are; separators and
// patterns are never taken from the locale.
FormatSettings formatSettingsForLocale(const std::string& localeName) {
    FormatSettings fs;
    const auto names = os::localeTimeNames(localeName);
    if (!names) return fs;
    for (std::size_t i = 0; i < 7; ++i) {
        fs.shortDayNames[i] = names->shortDays[i];
        fs.longDayNames[i] = names->longDays[i];
    }
    for (std::size_t i = 0; i < 12; ++i) {
        fs.shortMonthNames[i] = names->shortMonths[i];
        fs.longMonthNames[i] = names->longMonths[i];
    }
    return fs;
}

// Accepts years 1 to 9999; a month out of range yields zero days, so it fails as well.
bool isValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // Gregorian leap rule: 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

int dayOfWeek(const DateTime& dt) {
    const std::int64_t z = daysFromCivil(dt.year, dt.month, dt.day);  // 1970-01-01 was a Thursday
    // Shifts by 4 because day 0 was a Thursday, and adds 7 so a negative remainder turns positive.
    // Example: z = 0 gives 4 % 7 + 1 = 5, Thursday.
    return static_cast<int>(((z % 7) + 7 + 4) % 7) + 1;
}

double toDayFraction(const DateTime& dt) {
    // Example: 1970-01-01 12:00 gives 25569 + 0.5 = 25569.5, and 29/12/1899 06:00 gives -1.25.
    const double days = static_cast<double>(daysFromCivil(dt.year, dt.month, dt.day) - kEpochOffset);
    const double frac = (dt.hour * 3600000.0 + dt.minute * 60000.0 + dt.second * 1000.0 + dt.millisecond) / 86400000.0;
    // Before the epoch the fraction counts away from zero, as the suite's tools store it.
    return days >= 0 ? days + frac : days - frac;
}

DateTime fromDayFraction(double value) {
    DateTime dt;
    const double whole = std::trunc(value);
    // The time is read from the distance to the whole part, so negative values decode like
    // positive ones. Rounding to the millisecond can reach a whole day: 1.9999999999 rounds to
    // 86400000 ms, which carries into 01/01/1900 00:00.
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * 86400000.0));
    std::int64_t days = static_cast<std::int64_t>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    civilFromDays(days + kEpochOffset, dt.year, dt.month, dt.day);
    dt.hour = static_cast<int>(ms / 3600000);
    dt.minute = static_cast<int>(ms / 60000 % 60);
    dt.second = static_cast<int>(ms / 1000 % 60);
    dt.millisecond = static_cast<int>(ms % 1000);
    return dt;
}

// Walks the pattern once; run counts how often a letter repeats in either case, and each case then
// sets n to the characters it used up. Characters outside the pattern language are copied as they
// are.
std::string formatDateTime(std::string_view p, const DateTime& dt, const FormatSettings& fs) {
    std::string out;
    bool lastWasHour = false;
    std::size_t i = 0;
    auto run = [&](char c) {
        std::size_t n = 0;
        while (i + n < p.size() && std::tolower(static_cast<unsigned char>(p[i + n])) == c) ++n;
        return n;
    };
    const auto wd = static_cast<std::size_t>(dayOfWeek(dt) - 1);
    const auto mi = static_cast<std::size_t>(dt.month - 1);
    while (i < p.size()) {
        const char c = p[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A quoted part is copied without its quotes; an unclosed quote copies the rest of the
        // pattern.
        if (c == '"' || c == '\'') {
            const std::size_t end = p.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? p.size() : end;
            out.append(p.substr(i + 1, stop - i - 1));
            i = stop == p.size() ? stop : stop + 1;
            continue;
        }
        // Separators become the settings' characters and, like quoted text and other literals,
        // leave lastWasHour as it was, so "hh:mm" still prints minutes.
        if (c == '/') { out += fs.dateSeparator; ++i; continue; }
        if (c == ':') { out += fs.timeSeparator; ++i; continue; }
        std::size_t n = 0;
        switch (lc) {
            case 'd':
                // One or two d's give the day number, three or four the weekday name, five the
                // short date format and six or more the long date format.
                n = run('d');
                if (n == 1) out += std::to_string(dt.day);
                else if (n == 2) out += pad(dt.day, 2);
                else if (n == 3) out += fs.shortDayNames[wd];
                else if (n == 4) out += fs.longDayNames[wd];
                else if (n == 5) out += formatDateTime(fs.shortDateFormat, dt, fs);
                else out += formatDateTime(fs.longDateFormat, dt, fs);
                lastWasHour = false;
                break;
            case 'm':
                n = run('m');
                // Right after an hour, one or two m's are minutes; otherwise they are the month,
                // and three or more give its name.
                if (lastWasHour && n <= 2) {
                    out += n == 1 ? std::to_string(dt.minute) : pad(dt.minute, 2);
                    if (n > 2) n = 2;
                } else if (n == 1) out += std::to_string(dt.month);
                else if (n == 2) out += pad(dt.month, 2);
                else if (n == 3) out += fs.shortMonthNames[mi];
                else out += fs.longMonthNames[mi];
                lastWasHour = false;
                break;
            case 'y':
                n = run('y');
                // One or two y's give the last two digits: 2025 prints "25".
                out += n <= 2 ? pad(dt.year % 100, 2) : pad(dt.year, 4);
                lastWasHour = false;
                break;
            case 'h':
                n = run('h');
                out += n == 1 ? std::to_string(dt.hour) : pad(dt.hour, 2);
                // Only two letters are used up, so "hhh" prints the padded hour followed by a
                // one-letter hour.
                if (n > 2) n = 2;
                lastWasHour = true;
                break;
            case 'n':
                n = run('n');
                out += n == 1 ? std::to_string(dt.minute) : pad(dt.minute, 2);
                if (n > 2) n = 2;
                lastWasHour = false;
                break;
            case 's':
                n = run('s');
                out += n == 1 ? std::to_string(dt.second) : pad(dt.second, 2);
                if (n > 2) n = 2;
                lastWasHour = false;
                break;
            case 'z':
                n = run('z');
                // Fewer than three z's give the milliseconds without padding.
                out += n >= 3 ? pad(dt.millisecond, 3) : std::to_string(dt.millisecond);
                if (n > 3) n = 3;
                lastWasHour = false;
                break;
            case 't':
                n = run('t');
                // One t uses the short time format, two or more the long one.
                out += formatDateTime(n == 1 ? fs.shortTimeFormat : fs.longTimeFormat, dt, fs);
                if (n > 2) n = 2;
                lastWasHour = false;
                break;
            case 'c':
                n = 1;
                out += formatDateTime(fs.shortDateFormat, dt, fs);
                // The time is appended only when it is not exactly midnight.
                if (dt.hour || dt.minute || dt.second || dt.millisecond)
                    out += " " + formatDateTime(fs.longTimeFormat, dt, fs);
                lastWasHour = false;
                break;
            default:
                n = 1;
                out += c;
        }
        i += n;
    }
    return out;
}

// Example: 20/01/2025 08:05 gives "20250120" and "0805".
std::string fileDateStamp(const DateTime& dt) { return pad(dt.year, 4) + pad(dt.month, 2) + pad(dt.day, 2); }
std::string fileTimeStamp(const DateTime& dt) { return pad(dt.hour, 2) + pad(dt.minute, 2); }

}  // namespace tavo
