#pragma once
// Calendar values, the suite's day-fraction date-times (days since 30/12/1899,
// the fraction being the time of day) and date formatting with explicit format
// settings, never with the process's global locale.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

struct FormatSettings {
    char dateSeparator = '/';
    char timeSeparator = ':';
    char decimalSeparator = ',';
    char thousandSeparator = '.';
    std::string shortDateFormat = "dd/mm/yyyy";
    std::string longDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
    std::string shortTimeFormat = "hh:nn";
    std::string longTimeFormat = "hh:nn:ss";
    // Sunday first, as the date pattern "ddd" / "dddd" shows them.
    std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> longDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> longMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
};

// The settings every entry point of the service uses: short date "DD/MM/YYYY",
// time "HH:MM", with day and month names from the named locale (LC_TIME). An
// empty name means the environment's locale; an unknown one gives the C names.
FormatSettings formatSettingsForLocale(const std::string& localeName);

// Formats with the date-time pattern language of the suite's tools: d dd ddd dddd,
// m mm mmm mmmm (minutes right after an hour), yy yyyy, h hh, n nn, s ss, z zzz,
// "/" and ":" as the settings' separators, text in quotes copied as is.
std::string formatDateTime(std::string_view pattern, const DateTime& dt, const FormatSettings& fs);

bool isValidDate(int year, int month, int day);
int daysInMonth(int year, int month);
// 1 = Sunday ... 7 = Saturday.
int dayOfWeek(const DateTime& dt);

double toDayFraction(const DateTime& dt);
DateTime fromDayFraction(double days);

// "YYYYMMDD" and "HHMM" stamps used in file names.
std::string fileDateStamp(const DateTime& dt);
std::string fileTimeStamp(const DateTime& dt);

}  // namespace tavo
