/*
 * Tests the download schedule that TCONFDB loads from TAVO.INI in the host folder. TAgenda holds
 * weekday rows (Semana) and half-hour rows (Hora), each with a label and a flag, where "S" marks a
 * chosen row. Each case writes the Download_Semana and Download_Hora keys of section COFIG, builds
 * a TCONFDB on that folder and compares the marked labels. carregaConf reloads the file, and
 * nextAllowedSlot finds the first marked weekday and half-hour at or after a given moment.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "service/schedule.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

// Labels come out in table order, not file order, and each appears once. So "SEX;SEG;SEX" gives
// "SEG,SEX".
std::string marked(const auto& rows) {
    std::string out;
    for (const auto& r : rows)
        if (r.flag == "S") out += (out.empty() ? "" : ",") + r.label;
    return out;
}

// Hora steps by 30 minutes from 00:00. Index 17 is 17 × 30 = 510 minutes, which is 08:30, and
// index 47 is 23:30. Semana starts at DOM.
TEST(Schedule, LabelsOfTheTables) {
    TAgenda a;
    EXPECT_EQ(a.Semana[0].label, "DOM");
    EXPECT_EQ(a.Semana[6].label, "SAB");
    EXPECT_EQ(a.Hora[0].label, "00:00");
    EXPECT_EQ(a.Hora[1].label, "00:30");
    EXPECT_EQ(a.Hora[17].label, "08:30");
    EXPECT_EQ(a.Hora[47].label, "23:30");
}

TEST(Schedule, CarregaConfCases) {
    struct Case {
        const char* name;
        const char* cofig;  // the lines of section COFIG, or nullptr for no TAVO.INI at all
        const char* days;
        const char* slots;
    };
    // An entry counts only when it equals a label, ignoring ASCII case. " TER" with a leading
    // blank, "8:00", "08:15" and "SÁB" all match nothing. Empty entries from repeated or trailing
    // ";" are ignored.
    const Case cases[] = {
        {.name = "no file", .cofig = nullptr, .days = "", .slots = ""},
        {.name = "both keys missing", .cofig = "Other=1\n", .days = "", .slots = ""},
        {.name = "lower-case weekdays", .cofig = "Download_Semana=seg;qua\n", .days = "SEG,QUA", .slots = ""},
        {.name = "trailing separator", .cofig = "Download_Semana=SEG;\n", .days = "SEG", .slots = ""},
        {.name = "blank after separator", .cofig = "Download_Semana=SEG; TER\n", .days = "SEG", .slots = ""},
        {.name = "accented label", .cofig = "Download_Semana=SÁB;DOM\n", .days = "DOM", .slots = ""},
        {.name = "repeated and unordered", .cofig = "Download_Semana=SEX;SEG;SEX\n", .days = "SEG,SEX", .slots = ""},
        {.name = "slots", .cofig = "Download_Hora=08:00;12:30\n", .days = "", .slots = "08:00,12:30"},
        {.name = "one-digit hour and quarter", .cofig = "Download_Hora=8:00;08:15;09:30\n", .days = "", .slots = "09:30"},
        {.name = "garbage", .cofig = "Download_Semana=\x01;;;xx;;qua\xFF\nDownload_Hora=;;;99:99;abc\n", .days = "",
         .slots = ""},
        {.name = "separators only", .cofig = "Download_Semana=;;;\nDownload_Hora=;\n", .days = "", .slots = ""},
    };
    // A fresh folder per case leaves no file from the previous case. The "\r\n" after the section
    // header checks that CRLF line ends are read.
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.cofig) test::writeFile(dir / "TAVO.INI", std::string("[COFIG]\r\n") + c.cofig);
        TCONFDB conf(HostEnvironment{dir.path(), {}});
        EXPECT_EQ(marked(conf.AgendaDownload().Semana), c.days) << c.name;
        EXPECT_EQ(marked(conf.AgendaDownload().Hora), c.slots) << c.name;
    }
}

// After the reload, the Hora row marked before must be cleared, because the new file has no
// Download_Hora.
TEST(Schedule, ReloadForgetsWhatWasMarkedBefore) {
    test::TempDir dir;
    test::writeFile(dir / "TAVO.INI", "[COFIG]\nDownload_Semana=SEG\nDownload_Hora=08:00\n");
    TCONFDB conf(HostEnvironment{dir.path(), {}});
    EXPECT_EQ(marked(conf.AgendaDownload().Semana), "SEG");
    test::writeFile(dir / "TAVO.INI", "[COFIG]\nDownload_Semana=TER\n");
    conf.carregaConf();
    EXPECT_EQ(marked(conf.AgendaDownload().Semana), "TER");
    EXPECT_EQ(marked(conf.AgendaDownload().Hora), "");
}

TEST(Schedule, NextAllowedSlotCases) {
    // 2025-01-20 is a Monday (SEG).
    struct Case {
        const char* name;
        const char* cofig;
        DateTime from;
        const char* next;  // "YYYY-MM-DD HH:MM", or "" for none
    };
    // Traces: from Monday 09:10, 08:00 has passed, so 12:30 the same day is next. At 08:01 Monday,
    // 08:00 is missed, so the next marked day, QUA, gives the 22nd. With only one of the two keys
    // set, nothing can match, and the result is empty.
    const Case cases[] = {
        {.name = "later today", .cofig = "Download_Semana=SEG\nDownload_Hora=08:00;12:30\n",
         .from = {2025, 1, 20, 9, 10, 0, 0}, .next = "2025-01-20 12:30"},
        {.name = "the current minute counts, seconds do not", .cofig = "Download_Semana=SEG\nDownload_Hora=08:00\n",
         .from = {2025, 1, 20, 8, 0, 59, 0}, .next = "2025-01-20 08:00"},
        {.name = "a minute late", .cofig = "Download_Semana=SEG;QUA\nDownload_Hora=08:00\n",
         .from = {2025, 1, 20, 8, 1, 0, 0}, .next = "2025-01-22 08:00"},
        {.name = "same weekday next week, earlier hour", .cofig = "Download_Semana=SEG\nDownload_Hora=08:00\n",
         .from = {2025, 1, 20, 9, 0, 0, 0}, .next = "2025-01-27 08:00"},
        {.name = "last slot of the week over a year end", .cofig = "Download_Semana=SAB\nDownload_Hora=23:30\n",
         .from = {2025, 12, 31, 0, 0, 0, 0}, .next = "2026-01-03 23:30"},
        {.name = "days without hours", .cofig = "Download_Semana=SEG\n", .from = {2025, 1, 20, 0, 0, 0, 0}, .next = ""},
        {.name = "hours without days", .cofig = "Download_Hora=08:00\n", .from = {2025, 1, 20, 0, 0, 0, 0}, .next = ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::writeFile(dir / "TAVO.INI", std::string("[COFIG]\r\n") + c.cofig);
        TCONFDB conf(HostEnvironment{dir.path(), {}});
        const auto next = nextAllowedSlot(conf.AgendaDownload(), c.from);
        std::string got;
        if (next) {
            // 24 bytes hold the 16 characters of "YYYY-MM-DD HH:MM" plus the terminator.
            char text[24];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", next->year, next->month, next->day, next->hour,
                          next->minute);
            got = text;
        }
        EXPECT_EQ(got, c.next) << c.name;
    }
}

}  // namespace
}  // namespace tavo
