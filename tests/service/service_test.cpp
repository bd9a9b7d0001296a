// The service object driven by a fake clock (no sleeping) and a test double
// for the update work, which is supplied by the update engine in the product.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "base/text.hpp"
#include "service/download_service.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

struct RecordingWork final : UpdateWork {
    int runs = 0, listsCreated = 0, listsFreed = 0, disconnects = 0;
    bool listAlive = false;
    std::function<void()> during;  // what the update check does (may throw, may pump events)
    void disconnectDatabase() override { ++disconnects; }
    void createModuleList() override {
        ++listsCreated;
        listAlive = true;
    }
    void carregaModulos() override {}
    bool verificaAtualizacoes(bool automatico) override {
        EXPECT_TRUE(automatico);
        ++runs;
        if (during) during();
        return false;
    }
    void freeModuleList() override {
        ++listsFreed;
        listAlive = false;
    }
};

// A service folder with TAVO.INI, a fake clock, an event loop and the service.
struct Fixture {
    explicit Fixture(const std::string& cofig, DateTime start = {.year = 2025, .month = 1, .day = 19, .second = 30},
                     FormatSettings fs = formatSettingsForLocale("C"),
                     std::chrono::milliseconds tickInterval = kTickInterval)
        : clock(start), loop(clock) {
        test::writeFile(dir / "TAVO.INI", "[TAVO]\r\nAno=2025\r\n[COFIG]\r\n" + cofig);
        service = std::make_unique<TdmDOWNLOAD_TAVO8_SV>(
            ServiceDeps{HostEnvironment{dir.path(), {}}, clock, loop, events, std::move(fs), work, tickInterval});
        service->ServiceCreate();
        service->ServiceStart();
    }
    // Advances the clock minute by minute, letting the loop tick.
    void runFor(minutes m) {
        for (int i = 0; i < m.count(); ++i) {
            clock.advance(minutes(1));
            loop.processPending();
        }
    }
    std::vector<std::string> logFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir / "DownloadLog", ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string logText(const std::string& name) const { return test::readFileOrEmpty(dir / ("DownloadLog/" + name)); }

    test::TempDir dir;
    FormatSettings format = formatSettingsForLocale("C");
    FakeClock clock;
    EventLoop loop;
    MemoryEventLog events;
    RecordingWork work;
    std::unique_ptr<TdmDOWNLOAD_TAVO8_SV> service;
};

TEST(Tick, AWeekOfTicksRunsExactlyInTheScheduledMinutes) {
    Fixture f("Download_Semana=SEG;QUA\r\nDownload_Hora=08:00;12:30\r\n");  // starts Sunday 19/01/2025 00:00:30
    std::vector<std::string> runMinutes;
    f.work.during = [&] {
        runMinutes.push_back(formatDateTime("ddd hh:nn", f.clock.localNow(), formatSettingsForLocale("C")));
        f.service->SetMensagem("run");
    };
    f.runFor(minutes(7 * 24 * 60));
    EXPECT_EQ(runMinutes, (std::vector<std::string>{"Mon 08:00", "Mon 12:30", "Wed 08:00", "Wed 12:30"}));
    EXPECT_EQ(f.logFiles(), (std::vector<std::string>{"LOG_20250120_0800.TXT", "LOG_20250120_1230.TXT",
                                                      "LOG_20250122_0800.TXT", "LOG_20250122_1230.TXT"}));
    EXPECT_TRUE(f.events.errors.empty());
}

// The loop is polled every 700 ms instead of minute by minute, so each tick is
// handled up to 700 ms after it falls due, as a loaded machine's wake-ups are.
// The lateness must not add up: every half-hour slot of the day still gets its
// tick. (Ticks counted from their late handling would drift 200 ms each here;
// started at :29.9, the 150th would then fall at 02:31, and 02:30 be lost.)
TEST(Tick, LateTicksServeEverySlotOfADay) {
    std::vector<std::string> slots;  // all 48, "00:00" to "23:30"
    std::string hours;
    for (const auto& row : TAgenda().Hora) {
        slots.push_back(row.label);
        hours += row.label + ";";
    }
    const DateTime saturdayNight{.year = 2025, .month = 1, .day = 18, .hour = 23, .minute = 59, .second = 29,
                                 .millisecond = 900};
    Fixture f("Download_Semana=DOM\r\nDownload_Hora=" + hours + "\r\n", saturdayNight);
    std::vector<std::string> runMinutes;
    f.work.during = [&] {
        runMinutes.push_back(formatDateTime("hh:nn", f.clock.localNow(), formatSettingsForLocale("C")));
    };
    constexpr std::chrono::milliseconds step(700);
    for (std::chrono::milliseconds t(0); t < minutes(24 * 60); t += step) {
        f.clock.advance(step);
        f.loop.processPending();
    }
    EXPECT_EQ(runMinutes, slots);
}

// A slot is one local (date, half-hour) occurrence of a scheduled weekday and
// runs once. When daylight saving ends the local clock goes back an hour and
// shows the slots of that hour again: they ran at their first showing. When
// it begins the clock skips an hour: its slots run at the first tick after the
// jump, one run for all of them, and the log names each. A larger jump is a
// clock set right, not a change of offset: nothing is caught up or held back.
TEST(Tick, ClockChangesRunEverySlotOnce) {
    struct Case {
        const char* name;
        const char* semana;
        const char* horas;
        DateTime start;      // the first tick comes a minute later
        int ticksBefore;     // ticks before the local clock moves
        int shiftMinutes;    // how far it moves while no time goes by
        int ticksAfter;
        std::vector<std::string> runs;   // "dd/mm hh:nn" of each run
        std::vector<std::string> noted;  // "dd/mm/yyyy as hh:nn" of each slot run late
    };
    const std::vector<Case> cases{
        {.name = "Berlin, summer time ends at 03:00 (02:00-02:59 twice)",
         .semana = "DOM",
         .horas = "02:00;02:30;03:00",
         .start = {.year = 2025, .month = 10, .day = 26, .hour = 1, .minute = 58, .second = 30},
         .ticksBefore = 61,  // 02:59:30 summer time
         .shiftMinutes = -60,
         .ticksAfter = 90,
         .runs = {"26/10 02:00", "26/10 02:30", "26/10 03:00"}},
        {.name = "Berlin, summer time begins at 02:00 (02:00-02:59 never shown)",
         .semana = "DOM",
         .horas = "02:00;02:30;03:00;03:30",
         .start = {.year = 2025, .month = 3, .day = 30, .hour = 1, .minute = 58, .second = 30},
         .ticksBefore = 1,  // 01:59:30
         .shiftMinutes = 60,
         .ticksAfter = 40,
         .runs = {"30/03 03:00", "30/03 03:30"},
         .noted = {"30/03/2025 as 02:00", "30/03/2025 as 02:30"}},
        {.name = "Sao Paulo 2018, summer time ends at midnight (Saturday 23:00-23:59 twice)",
         .semana = "SAB;DOM",
         .horas = "23:30;00:30",
         .start = {.year = 2018, .month = 2, .day = 17, .hour = 23, .minute = 28, .second = 30},
         .ticksBefore = 31,  // 23:59:30 summer time
         .shiftMinutes = -60,
         .ticksAfter = 92,
         .runs = {"17/02 23:30", "18/02 00:30"}},
        {.name = "Sao Paulo 2018, summer time begins at midnight (Sunday 00:00-00:59 never shown)",
         .semana = "DOM",  // the skipped slot is Sunday's though the last tick before it was Saturday's
         .horas = "00:30;01:30",
         .start = {.year = 2018, .month = 11, .day = 3, .hour = 23, .minute = 58, .second = 30},
         .ticksBefore = 1,  // Saturday 23:59:30
         .shiftMinutes = 60,
         .ticksAfter = 40,
         .runs = {"04/11 01:00", "04/11 01:30"},
         .noted = {"04/11/2018 as 00:30"}},
        {.name = "clock set forward five hours: the slots in between are not caught up",
         .semana = "SEG",
         .horas = "09:00;13:00",
         .start = {.year = 2025, .month = 1, .day = 20, .hour = 7, .minute = 58, .second = 30},
         .ticksBefore = 1,
         .shiftMinutes = 300,
         .ticksAfter = 2,
         .runs = {"20/01 13:00"}},
        {.name = "clock set back five hours: its slot comes round again",
         .semana = "SEG",
         .horas = "09:00",
         .start = {.year = 2025, .month = 1, .day = 20, .hour = 8, .minute = 58, .second = 30},
         .ticksBefore = 2,  // 09:00:30 runs
         .shiftMinutes = -300,
         .ticksAfter = 300,
         .runs = {"20/01 09:00", "20/01 09:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(std::string("Download_Semana=") + c.semana + "\r\nDownload_Hora=" + c.horas + "\r\n", c.start);
        std::vector<std::string> runs;
        f.work.during = [&] { runs.push_back(formatDateTime("dd/mm hh:nn", f.clock.localNow(), f.format)); };
        f.runFor(minutes(c.ticksBefore));
        const double moved = toDayFraction(f.clock.localNow()) + c.shiftMinutes / 1440.0;
        f.clock.setLocal(fromDayFraction(moved));
        f.runFor(minutes(c.ticksAfter));
        EXPECT_EQ(runs, c.runs);
        std::string logs;
        for (const auto& name : f.logFiles()) logs += f.logText(name);
        for (const auto& slot : c.noted)
            EXPECT_NE(logs.find("O agendamento do atualizador na data " + slot +
                                " caiu na hora que o rel\xF3gio local pulou (hor\xE1rio de ver\xE3o) e foi executado as "),
                      std::string::npos)
                << slot << " in:\n" << logs;
        if (c.noted.empty()) {
            EXPECT_EQ(logs.find("rel\xF3gio local pulou"), std::string::npos) << logs;
        }
    }
}

// Ticks closer than a minute (INTERVALO_TICK for demonstrations) see a
// scheduled minute more than once; it still runs once.
TEST(Tick, TicksFasterThanAMinuteRunASlotOnce) {
    Fixture f("Download_Semana=SEG\r\nDownload_Hora=08:00\r\n",
              {.year = 2025, .month = 1, .day = 20, .hour = 7, .minute = 59}, formatSettingsForLocale("C"),
              seconds(15));
    for (int i = 0; i < 12; ++i) {
        f.clock.advance(seconds(15));
        f.loop.processPending();
    }
    EXPECT_EQ(f.work.runs, 1);
}

TEST(Tick, WeekdayWithoutSlotOrSlotWithoutWeekdayNeverRuns) {
    for (const char* cofig : {"Download_Semana=DOM;SEG;TER;QUA;QUI;SEX;SAB\r\n", "Download_Hora=08:00;08:30\r\n", ""}) {
        Fixture f(cofig);
        f.runFor(minutes(7 * 24 * 60));
        EXPECT_EQ(f.work.runs, 0) << cofig;
        EXPECT_TRUE(f.logFiles().empty()) << cofig;
    }
}

TEST(Tick, ScheduleEditsTakeEffectAtTheNextTick) {
    Fixture f("", {.year = 2025, .month = 1, .day = 20, .hour = 7, .minute = 58, .second = 30});
    f.runFor(minutes(1));  // 07:59
    test::writeFile(f.dir / "TAVO.INI", "[COFIG]\r\nDownload_Semana=SEG\r\nDownload_Hora=08:00\r\n");
    f.runFor(minutes(1));  // 08:00
    EXPECT_EQ(f.work.runs, 1);
}

TEST(Tick, NestedTickInsideARunLogsInUseAndNeitherRunsNorSaves) {
    Fixture f("Download_Semana=SEG\r\nDownload_Hora=08:00;08:30\r\n",
              {.year = 2025, .month = 1, .day = 20, .hour = 7, .minute = 59, .second = 30});
    int savedDuringRun = 0;
    f.work.during = [&] {
        // A long transfer that lets pending events run, as the transfer windows do.
        for (int i = 0; i < 31; ++i) {
            f.clock.advance(minutes(1));
            f.loop.processPending();
            savedDuringRun += static_cast<int>(f.logFiles().size());
        }
    };
    f.runFor(minutes(1));  // 08:00:30 starts the run, which ends at 08:31:30
    EXPECT_EQ(f.work.runs, 1);
    EXPECT_EQ(savedDuringRun, 0);
    EXPECT_FALSE(f.service->EmUso);
    ASSERT_EQ(f.logFiles(), std::vector<std::string>{"LOG_20250120_0831.TXT"});
    const std::string sep(81, '-');
    EXPECT_EQ(f.logText("LOG_20250120_0831.TXT"),
              sep + "\r\nAtualizador de Sistemas do TAVO em uso!\r\n"
                    "O agendamento do atualizador na data 20/01/2025 as 08:30 foi cancelado.\r\n" +
                  sep + "\r\n");
}

TEST(Tick, AnErrorInTheUpdateWorkCleansUpAndTheNextSlotRuns) {
    Fixture f("Download_Semana=SEG\r\nDownload_Hora=08:00;08:30\r\n",
              {.year = 2025, .month = 1, .day = 20, .hour = 7, .minute = 59, .second = 30});
    f.work.during = [&] {
        f.service->SetMensagem("linha antes do erro");
        if (f.work.runs == 1) throw std::runtime_error("falha simulada");
    };
    f.runFor(minutes(1));  // 08:00: the run fails
    EXPECT_FALSE(f.service->EmUso);
    EXPECT_FALSE(f.work.listAlive);
    EXPECT_FALSE(f.service->conexaoOK);
    EXPECT_EQ(f.work.listsFreed, 1);
    EXPECT_EQ(f.work.disconnects, 3);  // ServiceCreate, before and after the work
    EXPECT_EQ(f.events.errors, std::vector<std::string>{"falha simulada"});
    EXPECT_TRUE(f.logFiles().empty());  // the failing tick does not save...
    f.runFor(minutes(1));                // ...the next one does, under its own minute
    EXPECT_EQ(f.logFiles(), std::vector<std::string>{"LOG_20250120_0801.TXT"});
    f.runFor(minutes(29));  // 08:30 runs normally
    EXPECT_EQ(f.work.runs, 2);
    EXPECT_EQ(f.logFiles().size(), 2u);
}

TEST(RunLogFile, NameEncodingReplacementAndFallback) {
    Fixture f("", {.year = 2025, .month = 1, .day = 21, .hour = 8, .minute = 1, .second = 10});
    EXPECT_EQ(f.service->saveRunLog(), "");  // nothing to save: no file
    f.service->SetMensagem("   ");
    EXPECT_EQ(f.service->saveRunLog(), "");
    f.service->runLog().clear();

    f.service->SetMensagem("Atualização concluída");
    f.service->SetMensagem("segunda linha");
    EXPECT_EQ(f.service->saveRunLog(), f.dir / "DownloadLog/LOG_20250121_0801.TXT");
    EXPECT_EQ(f.logText("LOG_20250121_0801.TXT"), "Atualiza\xE7\xE3o conclu\xED" "da\r\nsegunda linha\r\n");
    EXPECT_TRUE(f.service->runLog().lines().empty());

    f.clock.advance(seconds(40));  // same minute: the later run's lines follow, none is lost
    f.service->SetMensagem("depois");
    f.service->saveRunLog();
    EXPECT_EQ(f.logText("LOG_20250121_0801.TXT"), "Atualiza\xE7\xE3o conclu\xED" "da\r\nsegunda linha\r\ndepois\r\n");

    // A file where the folder should be: the log lands beside TAVO.INI.
    Fixture g("", {.year = 2025, .month = 1, .day = 21, .hour = 9});
    test::writeFile(g.dir / "DownloadLog", "not a folder");
    g.service->SetMensagem("x");
    EXPECT_EQ(g.service->saveRunLog(), g.dir / "LOG_20250121_0900.TXT");
}

TEST(ServiceLife, DestroySavesLeftLinesAndAQuietLifeWritesNothing) {
    {
        Fixture quiet("Download_Semana=SEG\r\nDownload_Hora=08:00\r\n");
        quiet.runFor(minutes(30));
        quiet.service->ServiceStop();
        quiet.service->ServiceDestroy();
        EXPECT_FALSE(std::filesystem::exists(quiet.dir / "DownloadLog"));
    }
    Fixture f("", {.year = 2025, .month = 3, .day = 4, .hour = 17, .minute = 44});
    f.service->SetMensagem("linha de uma execução que falhou");
    f.service->ServiceStop();
    f.service->ServiceDestroy();
    EXPECT_EQ(f.logFiles(), std::vector<std::string>{"LOG_20250304_1744.TXT"});
    EXPECT_EQ(f.service->frmMemo(), nullptr);
    EXPECT_EQ(f.service->confAgenda(), nullptr);
}

TEST(ServiceLife, StopSwitchesTheTimerOffAndStartOn) {
    Fixture f("Download_Semana=DOM\r\nDownload_Hora=00:01;00:02\r\n");
    f.service->ServiceStop();
    f.runFor(minutes(2));
    EXPECT_EQ(f.work.runs, 0);
    EXPECT_FALSE(f.loop.timerEnabled(f.service->TimerAg()));
}

TEST(WeekdayLabel, FollowsTheDayOfTheWeekWhateverTheDayNames) {
    FormatSettings german = formatSettingsForLocale("C");
    german.shortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    const char* const week[] = {"DOM", "SEG", "TER", "QUA", "QUI", "SEX", "SAB"};
    for (int d = 0; d < 7; ++d) {
        const DateTime day{.year = 2025, .month = 1, .day = 19 + d, .hour = 23, .minute = 59};  // Sunday onwards
        EXPECT_EQ(weekdayLabel(day), week[d]) << d;
        EXPECT_EQ(weekdayLabel(day, german), week[d]) << d;
    }
    struct Case {
        DateTime date;
        const char* label;
    };
    const Case cases[] = {
        {.date = {.year = 2024, .month = 12, .day = 31}, .label = "TER"},
        {.date = {.year = 2028, .month = 2, .day = 29}, .label = "TER"},
        {.date = {.year = 2000, .month = 1, .day = 1}, .label = "SAB"},
        {.date = {.year = 2038, .month = 1, .day = 19}, .label = "TER"},
    };
    for (const auto& c : cases) EXPECT_EQ(weekdayLabel(c.date), c.label) << fileDateStamp(c.date);
}

// Each weekday, scheduled at 10:00, runs once when its 10:00 tick comes, with
// the service's format taken from locales whose day names differ from the
// schedule's labels in spelling or in encoding (Latin-1 "s\xE1b").
TEST(Tick, EveryWeekdayRunsWhicheverLocaleTheFormatCameFrom) {
    for (const char* locale : {"C", "pt_BR.UTF-8", "pt_BR.ISO-8859-1", "es_ES.UTF-8"}) {
        const FormatSettings fs = formatSettingsForLocale(locale);
        if (std::string_view(locale) != "C") {
            ASSERT_NE(fs.shortDayNames[0], "Sun") << "the " << locale << " locale is missing: run scripts/setup.sh";
        }
        for (int d = 0; d < 7; ++d) {
            Fixture f("Download_Semana=DOM;SEG;TER;QUA;QUI;SEX;SAB\r\nDownload_Hora=10:00\r\n",
                      {.year = 2025, .month = 1, .day = 19 + d, .hour = 9, .minute = 59, .second = 1}, fs);
            f.runFor(minutes(1));
            EXPECT_EQ(f.work.runs, 1) << locale << ", day " << 19 + d << " (" << fs.shortDayNames[d] << ")";
        }
    }
}

TEST(Tick, ADecimalPassiveFtpSettingLetsTheScheduledRunStart) {
    Fixture f("Download_Semana=SEG\r\nDownload_Hora=08:00\r\n",
              {.year = 2025, .month = 1, .day = 20, .hour = 7, .minute = 59, .second = 30});
    test::writeFile(f.dir / "downloadftp.ini", "[LOCAL]\r\nPASSIVE_FTP=1.0\r\n");
    f.runFor(minutes(1));
    EXPECT_EQ(f.work.runs, 1);
    EXPECT_TRUE(f.service->settings.OPC_PASSIVO);
    EXPECT_TRUE(f.events.errors.empty());
}

TEST(Tick, UnreadableSettingsAndAFailingReloadKeepTheServiceTicking) {
    Fixture f("Download_Semana=SEG\r\nDownload_Hora=08:00\r\n",
              {.year = 2025, .month = 1, .day = 20, .hour = 7, .minute = 59, .second = 30});
    std::filesystem::remove(f.dir / "TAVO.INI");
    std::filesystem::create_directory(f.dir / "TAVO.INI");  // unreadable as a file: defaults, no run
    f.runFor(minutes(2));
    EXPECT_EQ(f.work.runs, 0);
    EXPECT_TRUE(f.events.errors.empty());
    EXPECT_TRUE(f.loop.timerEnabled(f.service->TimerAg()));
}

}  // namespace
}  // namespace tavo
