// A simulated year of the service: one-minute ticks of its own timer for a
// whole year (525,600) in each of two time zones, scheduled runs of the real
// update engine against the project's vendor site on loopback (HTTP origin
// from scripts/), real zip packages of PE programs, the update database on the
// embedded Firebird engine, real run-log files.
//
// Fakes: the clock (a simulated UTC instant shown as local time through the
// TZ variable, as the system clock shows the real one, so that daylight
// saving moves the local clock as it does on a real host) and connectivity
// (always online).
//
// Along the year the vendor publishes new releases of some modules now and
// then, and some runs meet a transfer cut half-way (kept for a resume), a
// package the site refuses (404) or a site that refuses connections: the old
// copy must stay, whole, and the next run must bring the new one. The first
// transfer of every run lets a minute go by, so a tick arrives nested inside
// it; twice a year a transfer lasts into the next slot, whose tick must not
// start a second run.
//
// A slot is a local (date, half-hour) occurrence of a scheduled weekday. Each
// runs exactly once: at its first showing when the clock shows it twice (the
// hour repeated when summer time ends), at the first tick after the jump when
// the clock never shows it (the hour skipped when summer time begins; one run
// serves all the slots of that hour). The slots that fall inside a run on
// purpose are answered by the in-use notice instead, exactly once too.
//
// TAVO_SOAK_DAYS shortens the year (a slow sanitizer build); the default is
// the whole year, and the daylight-saving checks need it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "base/text.hpp"
#include "check_fixture.hpp"
#include "fault_fixture.hpp"
#include "fb_test_server.hpp"
#include "platform/event_loop.hpp"
#include "service/download_service.hpp"
#include "update/update_engine.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using test::readFileOrEmpty;
using test::writeFile;

// ---------------------------------------------------------------------------
// What the process holds.

struct Holdings {
    int descriptors = 0;
    int children = 0;  // zombies included: a child never reaped is a leak too
    long residentKiB = 0;
};

Holdings holdings() {
    Holdings h;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++h.descriptors;
    --h.descriptors;  // the iterator's own
    const std::string self = std::to_string(getpid());
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFileOrEmpty(it->path().string() + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self) ++h.children;
    }
    std::istringstream status(readFileOrEmpty("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) h.residentKiB = std::stol(line.substr(6));
    return h;
}

std::string describe(const Holdings& h) {
    return std::to_string(h.descriptors) + " descriptors, " + std::to_string(h.children) + " children, " +
           std::to_string(h.residentKiB) + " KiB resident";
}

// How much resident memory may grow over the year. The first run has already
// paid for the libraries, the engine's page cache and curl's state; what
// remains is the allocator keeping freed pages and the database cache filling
// with the archive's pages, a few MiB. 16 MiB is well above that and far below
// a leak of anything per tick (525,600 ticks) or per run (hundreds).
// AddressSanitizer keeps freed blocks in quarantine (256 MiB by default)
// before they are reused, so its build is allowed that much more.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kResidentSlackKiB = (16 + 256) * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kResidentSlackKiB = (16 + 256) * 1024;
#else
constexpr long kResidentSlackKiB = 16 * 1024;
#endif
#else
constexpr long kResidentSlackKiB = 16 * 1024;
#endif

// ---------------------------------------------------------------------------
// Simulated time.

// TZ for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

DateTime localAt(std::int64_t utcSeconds) {
    const auto s = static_cast<std::time_t>(utcSeconds);
    std::tm lt{};
    localtime_r(&s, &lt);
    return DateTime{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, 0};
}

// A local wall-clock minute as a number, to compare and sort them.
std::int64_t wallMinute(const DateTime& t) {
    DateTime m = t;
    m.second = m.millisecond = 0;
    return std::llround(toDayFraction(m) * 1440.0);
}

class ZoneClock final : public Clock {
public:
    explicit ZoneClock(std::int64_t utcSeconds) : ms_(utcSeconds * 1000) {}
    Monotonic monotonicNow() const override { return Monotonic{} + std::chrono::milliseconds(ms_); }
    DateTime localNow() const override {
        DateTime t = localAt(ms_ / 1000);
        t.millisecond = static_cast<int>(ms_ % 1000);
        return t;
    }
    void advance(std::chrono::milliseconds d) { ms_ += d.count(); }
    std::int64_t utcMinute() const { return ms_ / 60000; }

private:
    std::int64_t ms_;
};

// ---------------------------------------------------------------------------
// The zones and their schedules.

struct ClockChange {
    DateTime at;  // local time when it happens
    int minutes;  // +60 forward (summer time begins), -60 back
};

struct ZoneYear {
    const char* tz;
    int year;
    const char* semana;  // Download_Semana
    const char* horas;   // Download_Hora
    std::vector<ClockChange> changes;
};

// Sao Paulo had summer time until 2019: in 2018 it ended at midnight between
// Saturday 17 and Sunday 18 February (Saturday 23:00-23:59 shown twice) and
// began at midnight of Sunday 4 November (00:00-00:59 never shown). Slots at
// 23:30 and 00:30 fall in both hours.
const ZoneYear kSaoPaulo2018{"America/Sao_Paulo",
                             2018,
                             "QUA;SAB;DOM",
                             "00:30;23:30",
                             {{{2018, 2, 18, 0, 0}, -60}, {{2018, 11, 4, 0, 0}, 60}}};
// Berlin: summer time began at 02:00 of Sunday 30 March 2025 and ended at 03:00
// of Sunday 26 October (02:00-02:59 skipped, then shown twice). Both slots
// fall in that hour: in March one run serves the two.
const ZoneYear kBerlin2025{"Europe/Berlin",
                           2025,
                           "QUA;DOM",
                           "02:00;02:30",
                           {{{2025, 3, 30, 2, 0}, 60}, {{2025, 10, 26, 3, 0}, -60}}};

// Which UTC minute must serve each slot of the simulated span: the first whose
// local time has reached the slot's (the first showing of a repeated minute,
// the first minute after a skipped one).
struct Slot {
    DateTime local;
    std::int64_t servedAt = 0;  // UTC minute
};

std::vector<Slot> expectedSlots(const ZoneYear& z, std::int64_t firstTick, std::int64_t lastTick) {
    std::set<std::string> days, hours;
    for (const auto& d : split(z.semana, ';')) days.insert(d);
    for (const auto& h : split(z.horas, ';')) hours.insert(h);
    std::vector<Slot> slots;
    for (DateTime d{z.year, 1, 1}; d.year == z.year; d = fromDayFraction(toDayFraction(d) + 1)) {
        if (!days.count(weekdayLabel(d))) continue;
        for (const auto& h : hours) {
            DateTime s = d;
            s.hour = std::stoi(h.substr(0, 2));
            s.minute = std::stoi(h.substr(3, 2));
            slots.push_back({s});
        }
    }
    std::sort(slots.begin(), slots.end(),
              [](const Slot& a, const Slot& b) { return wallMinute(a.local) < wallMinute(b.local); });
    std::size_t next = 0;
    std::int64_t reached = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t t = firstTick; t <= lastTick && next < slots.size(); ++t) {
        reached = std::max(reached, wallMinute(localAt(t * 60)));
        while (next < slots.size() && wallMinute(slots[next].local) <= reached) slots[next++].servedAt = t;
    }
    slots.resize(next);  // a shortened year leaves the rest out
    return slots;
}

// ---------------------------------------------------------------------------
// The vendor's modules and what the program folder must hold.

struct Module {
    std::string name;
    int release = 1;
    std::string published;  // the program inside the current package
};

enum class Fault { None, Cut, Refused, SiteDown };

const char* faultName(Fault f) {
    switch (f) {
        case Fault::Cut: return "transfer cut half-way";
        case Fault::Refused: return "package refused (404)";
        case Fault::SiteDown: return "site refuses connections";
        default: return "none";
    }
}

// The run frame's work, handed to the real engine; counts runs and how deep
// they nest.
struct CountingWork final : UpdateWork {
    UpdateEngine* engine = nullptr;
    std::function<void()> atStart;
    int runs = 0, depth = 0, deepest = 0;
    void disconnectDatabase() override { engine->disconnectDatabase(); }
    void createModuleList() override { engine->createModuleList(); }
    void carregaModulos() override { engine->carregaModulos(); }
    bool verificaAtualizacoes(bool automatico) override {
        ++runs;
        deepest = std::max(deepest, ++depth);
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth};
        if (atStart) atStart();
        return engine->verificaAtualizacoes(automatico);
    }
    void freeModuleList() override { engine->freeModuleList(); }
};

// Lets simulated time go by while a transfer runs: the run's first transfer
// to move a byte moves the clock on by the minutes asked for, and the
// transfer's next look at pending events then runs the tick that fell due.
struct PassingTime final : TransferDisplay {
    ZoneClock* clock = nullptr;
    int minutesToPass = 0;
    void update(const TransferSnapshot& s) override {
        if (minutesToPass > 0 && s.received > 0 && !s.finished) {
            clock->advance(minutes(minutesToPass));
            minutesToPass = 0;
        }
    }
};

int soakDays() {
    const char* v = std::getenv("TAVO_SOAK_DAYS");
    const int days = v ? std::atoi(v) : 365;
    return days > 0 && days < 365 ? days : 365;
}

std::string stamp(const DateTime& t) { return fileDateStamp(t) + "_" + fileTimeStamp(t); }

std::string dayAndTime(const DateTime& t) {
    return formatDateTime("DD/MM/YYYY", t, formatSettingsForLocale("C")) + " as " +
           formatDateTime("HH:MM", t, formatSettingsForLocale("C"));
}

class YearSoak : public test::SharedVendorSite {
protected:
    void simulate(const ZoneYear& z);
};

void YearSoak::simulate(const ZoneYear& zone) {
    const auto wallStart = std::chrono::steady_clock::now();
    const TimeZone tz(zone.tz);
    const test::FirebirdEngine& fb = test::firebirdEmbedded();
    const Holdings cold = holdings();

    // A port that refuses connections: bound, never listening.
    const int deadSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(deadSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(deadSocket, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    struct CloseSocket {
        int fd;
        ~CloseSocket() { ::close(fd); }
    } closeSocket{deadSocket};

    // The installation: service folder, program folder, catalogue folder, database folder.
    test::TempDir dir;
    const std::string servico = dir / "servico/", programas = dir / "programas/", tabdef = dir / "tabdef/",
                      base = dir / "TAVO_8/", logs = servico + "DownloadLog/";
    for (const auto& d : {servico, programas, tabdef, base + "TABDEF/"}) fs::create_directories(d);
    writeFile(servico + "7z.dll", test::peProgram(test::kLib7zVersion));
    writeFile(servico + "7za.dll", test::peProgram(test::kLib7zVersion));
    // A failed transfer is final within a run (the next run resumes it).
    const std::string serviceIni = site->serviceIni() + "TENTATIVAS=0\r\n[TABEXE]\r\nSENHA=tx01\r\n[FIREBIRD]\r\n" +
                                   "SENHA_ADMINISTRADOR=" + fb.adminPassword + "\r\n";
    const std::string livePort = ":" + std::to_string(site->httpPort()) + "/";
    const std::string downIni = replaceAll(serviceIni, livePort, ":" + std::to_string(ntohs(addr.sin_port)) + "/");
    writeFile(servico + "DOWNLOAD_TAVO8_SV.ini", serviceIni);
    writeFile(servico + "TAVO.INI", "[TAVO]\r\nAno=" + std::to_string(zone.year) + "\r\nCaminho_Base_Dados=" + base +
                                        "\r\nSO_Servidor=LINUX\r\n[COFIG]\r\nDownload_Semana=" + zone.semana +
                                        "\r\nDownload_Hora=" + zone.horas + "\r\n");
    writeFile(servico + "downloadftp.ini",
              "[LOCAL]\r\nTIPO=2\r\nCAMINHO=" + programas + "\r\nDEFINICAO=" + tabdef + "\r\nACELERADOR=0\r\n");

    // The vendor's modules, each release a PE program with random bytes after it.
    std::mt19937 rng(static_cast<unsigned>(zone.year));
    std::vector<Module> modules;
    for (const char* n : {"contabil.exe", "fiscal.exe", "folha.exe", "patrimonio.exe", "estoque.exe", "caixa.exe",
                          "relatorios.dll", "integracao.dll"})
        modules.push_back({n});
    auto publishModule = [&](Module& m) {
        m.published = test::faults::programa({1, static_cast<std::uint16_t>(m.release), 0, 0}, 24 * 1024, rng);
        site->publish(1, nomePacote(m.name), test::faults::pacoteZip({{m.name, m.published}}));
    };
    auto publishCatalogue = [&] {
        std::vector<test::CatalogueEntry> cat;
        for (const auto& m : modules)
            cat.push_back(test::versionedEntry(m.name, "Módulo " + m.name,
                                               {1, static_cast<std::uint16_t>(m.release), 0, 0}));
        site->publishCatalogue(1, test::withLibraries(cat));
    };
    for (auto& m : modules) publishModule(m);
    publishCatalogue();
    std::map<std::string, std::string> installed;  // what the program folder must hold; "" = nothing yet

    // The simulated year starts a minute before the local new year.
    std::tm start{};
    start.tm_year = zone.year - 1 - 1900;
    start.tm_mon = 11;
    start.tm_mday = 31;
    start.tm_hour = 23;
    start.tm_min = 59;
    start.tm_sec = 30;
    start.tm_isdst = -1;
    const std::int64_t startUtc = std::mktime(&start);
    ZoneClock clock(startUtc);
    const std::int64_t firstTick = clock.utcMinute() + 1;
    const std::int64_t lastTick = clock.utcMinute() + static_cast<std::int64_t>(soakDays()) * 1440;
    const std::vector<Slot> slots = expectedSlots(zone, firstTick, lastTick);

    // The service wired as main() wires it, on the simulated clock.
    EventLoop loop(clock);
    MemoryEventLog events;
    const FormatSettings format = formatSettingsForLocale("C");
    const FixedConnectivity online{true};
    PassingTime passing;
    passing.clock = &clock;
    UpdateEngine engine(UpdateEngineDeps{HostEnvironment{servico}, clock, &loop, events, format, online, &passing});
    CountingWork work;
    work.engine = &engine;
    TdmDOWNLOAD_TAVO8_SV service(ServiceDeps{HostEnvironment{servico}, clock, loop, events, format, work});
    engine.bind(service.settings, [&service]() -> RunLog* { return service.frmMemo() ? &service.runLog() : nullptr; });
    service.ServiceCreate();
    engine.recuperaExecucaoInterrompida();
    // A timer on the service's grid that counts the ticks falling due inside
    // a run (its own tick of the run's minute, handled by the run's first look
    // at pending events, is not one of them).
    int nestedTicks = 0;
    std::vector<std::int64_t> runMinutes;
    const auto counter = loop.addTimer(kTickInterval, [&] {
        if (work.depth > 0 && clock.utcMinute() > runMinutes.back()) ++nestedTicks;
    });
    service.ServiceStart();
    loop.setTimerEnabled(counter, true);

    // Releases, faults and the runs as they happen.
    Fault pending = Fault::None;
    std::string faulted;   // the module whose package fails (cut, refused)
    std::string resumable;  // the package whose cut transfer waits for a later run
    std::map<Fault, int> faults;
    int releases = 0, overlaps = 0;
    std::vector<std::string> runLogs;
    std::set<std::int64_t> overlapped;  // slots' serving minutes reached inside a run on purpose
    const std::int64_t overlapFrom[] = {firstTick + 60 * 1440, firstTick + 240 * 1440};
    work.atStart = [&] {
        const std::int64_t now = clock.utcMinute();
        runMinutes.push_back(now);
        passing.minutesToPass = 1;
        // Twice a year, a transfer that lasts into the next slot.
        if (pending != Fault::None || overlaps >= 2 || now < overlapFrom[overlaps]) return;
        for (const auto& s : slots) {
            if (s.servedAt <= now) continue;
            if (s.servedAt - now <= 90) {
                passing.minutesToPass = static_cast<int>(s.servedAt - now);
                overlapped.insert(s.servedAt);
                ++overlaps;
            }
            break;
        }
    };
    auto release = [&] {
        std::vector<std::size_t> which{static_cast<std::size_t>(rng() % modules.size())};
        if (rng() % 2) which.push_back((which[0] + 1 + rng() % (modules.size() - 1)) % modules.size());
        for (auto i : which) {
            ++modules[i].release;
            publishModule(modules[i]);
        }
        publishCatalogue();
        ++releases;
        if (rng() % 2) return;
        static constexpr Fault kinds[] = {Fault::Cut, Fault::Refused, Fault::SiteDown};
        pending = kinds[(faults[Fault::Cut] + faults[Fault::Refused] + faults[Fault::SiteDown]) % 3];
        ++faults[pending];
        const Module& m = modules[which[0]];
        faulted = m.name;
        const std::string pacote = site->packageFolder(1) + nomePacote(m.name);
        if (pending == Fault::Cut)
            writeFile(pacote + ".cut", std::to_string(fs::file_size(pacote) / 2));
        else if (pending == Fault::Refused)
            site->unpublish(1, nomePacote(m.name));
        else
            writeFile(servico + "DOWNLOAD_TAVO8_SV.ini", downIni);
    };
    std::size_t eventErrors = 0;
    auto afterRun = [&](const std::string& logFile) {
        // The event log hears of a run's failures; a run without a fault has none.
        if (pending == Fault::None)
            for (std::size_t i = eventErrors; i < events.errors.size(); ++i)
                ADD_FAILURE() << "event log after the run of " << logFile << ": " << events.errors[i];
        eventErrors = events.errors.size();
        const std::string log = readFileOrEmpty(logFile);
        runLogs.push_back(logFile);
        ASSERT_FALSE(log.empty()) << "no run log " << logFile;
        if (pending == Fault::SiteDown)
            EXPECT_NE(log.find("Ocorreram problemas"), std::string::npos) << logFile << ":\n" << log;
        else
            EXPECT_TRUE(log.find("Fim da Atualiza\xE7\xE3o!") != std::string::npos ||
                        log.find("Nenhuma Atualiza\xE7\xE3o no Momento") != std::string::npos)
                << logFile << ":\n" << log;
        for (const auto& m : modules) {
            const bool kept = pending == Fault::SiteDown || (pending != Fault::None && m.name == faulted);
            if (!kept) installed[m.name] = m.published;
            const std::string has = readFileOrEmpty(programas + m.name);
            EXPECT_TRUE(has == installed[m.name])
                << m.name << " after the run of " << logFile << " (fault: " << faultName(pending) << ", release "
                << m.release << ", " << has.size() << " bytes)";
        }
        // Nothing half-done; a cut transfer keeps its bytes for a later run.
        if (pending == Fault::Cut) {
            resumable = nomePacote(faulted);
            EXPECT_TRUE(fs::exists(programas + "." + resumable + ".tavo-partial")) << logFile;
        } else if (pending == Fault::None || pending == Fault::Refused) {
            resumable.clear();
        }
        for (const auto& left : test::faults::restos(programas, /*oldIsLeftover=*/true))
            EXPECT_TRUE(!resumable.empty() && ehArquivoParcialDeTransferencia(left) && left.find(resumable) == 1)
                << left << " left by the run of " << logFile;
        // The fault is over: the next run must bring what this one could not.
        if (pending == Fault::Cut) fs::remove(site->packageFolder(1) + nomePacote(faulted) + ".cut");
        if (pending == Fault::Refused)
            for (auto& m : modules)
                if (m.name == faulted)
                    site->publish(1, nomePacote(m.name), test::faults::pacoteZip({{m.name, m.published}}));
        if (pending == Fault::SiteDown) writeFile(servico + "DOWNLOAD_TAVO8_SV.ini", serviceIni);
        pending = Fault::None;
    };

    // The year. Outside its slots a tick only reloads the settings; the test
    // looks at the run counter alone.
    std::optional<Holdings> warm;
    std::vector<std::pair<std::string, Holdings>> quarters;
    int seenRuns = 0;
    while (clock.utcMinute() < lastTick && !HasFatalFailure()) {
        clock.advance(minutes(1));
        loop.processPending();
        const std::int64_t day = (clock.utcMinute() - firstTick) / 1440;
        if (work.runs != seenRuns) {
            ASSERT_EQ(work.runs, seenRuns + 1) << "two runs in one tick";
            seenRuns = work.runs;
            afterRun(logs + "LOG_" + stamp(clock.localNow()) + ".TXT");
            if (!warm) warm = holdings();  // the first run loads the libraries and the database engine
        }
        // About every fifth day at noon, until the last week: the year ends
        // with every release brought in.
        if ((clock.utcMinute() - firstTick) % 1440 == 720 && pending == Fault::None &&
            clock.utcMinute() < lastTick - 7 * 1440 && rng() % 5 == 0)
            release();
        if ((clock.utcMinute() - firstTick) % (91 * 1440) == 0 && day > 0)
            quarters.emplace_back("day " + std::to_string(day), holdings());
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(warm) << "no run in the simulated span";
    const Holdings end = holdings();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    // Every slot answered for once: a run at the minute that must serve it, or
    // the in-use notice when it fell inside a run on purpose.
    std::map<std::int64_t, int> servingMinutes;  // UTC minute -> slots it serves
    int skipped = 0, repeated = 0;
    std::string logText;
    for (const auto& f : runLogs) logText += readFileOrEmpty(f);
    for (const auto& s : slots) {
        ++servingMinutes[s.servedAt];
        const DateTime shown = localAt(s.servedAt * 60);
        // Shown again an hour later: the clock went back over it.
        if (wallMinute(localAt(s.servedAt * 60 + 3600)) == wallMinute(s.local)) ++repeated;
        if (wallMinute(shown) != wallMinute(s.local)) {
            ++skipped;
            EXPECT_NE(logText.find("O agendamento do atualizador na data " + dayAndTime(s.local) + " caiu na hora"),
                      std::string::npos)
                << "the run after the skipped " << dayAndTime(s.local) << " does not name it";
        }
        if (overlapped.count(s.servedAt)) {
            EXPECT_NE(logText.find("O agendamento do atualizador na data " + dayAndTime(shown) + " foi cancelado."),
                      std::string::npos)
                << "no in-use notice for the slot of " << dayAndTime(s.local);
        }
    }
    std::vector<std::int64_t> expectedRuns;
    for (const auto& [minute, n] : servingMinutes)
        if (!overlapped.count(minute)) expectedRuns.push_back(minute);
    std::vector<std::string> missing, extra;
    for (auto m : expectedRuns)
        if (std::count(runMinutes.begin(), runMinutes.end(), m) != 1) missing.push_back(stamp(localAt(m * 60)));
    for (auto m : runMinutes)
        if (std::count(expectedRuns.begin(), expectedRuns.end(), m) != 1) extra.push_back(stamp(localAt(m * 60)));
    EXPECT_EQ(runMinutes.size(), expectedRuns.size());
    EXPECT_TRUE(missing.empty()) << "slots not run once, first: " << missing.front();
    EXPECT_TRUE(extra.empty()) << "runs no slot asked for, first: " << extra.front();
    EXPECT_EQ(work.deepest, 1) << "a run started inside a run";
    EXPECT_EQ(nestedTicks, static_cast<int>(runMinutes.size()) - faults[Fault::SiteDown])
        << "every run that reached the site had one tick inside it";

    // Both clock changes of the zone were crossed and held a slot.
    if (soakDays() == 365) {
        EXPECT_EQ(overlaps, 2);
        for (const auto& c : zone.changes) {
            int inChangedHour = 0;
            for (const auto& s : slots) {
                const std::int64_t at = wallMinute(s.local), change = wallMinute(c.at);
                const bool inside = c.minutes > 0 ? at >= change && at < change + c.minutes
                                                  : at >= change + c.minutes && at < change;
                inChangedHour += inside ? 1 : 0;
            }
            EXPECT_GT(inChangedHour, 0) << "no slot in the hour of the change at " << dayAndTime(c.at);
        }
        EXPECT_GT(skipped, 0);
        EXPECT_GT(repeated, 0);
    }

    // Every module in the program folder, as the vendor publishes it now.
    for (const auto& m : modules)
        EXPECT_TRUE(readFileOrEmpty(programas + m.name) == m.published) << m.name << " at the end of the year";
    std::size_t logFiles = 0;
    for (const auto& e : fs::directory_iterator(logs)) logFiles += e.path().filename().string().rfind("LOG_", 0) == 0;
    EXPECT_EQ(logFiles, runMinutes.size()) << "one run-log file per run";

    // Back where the first run left the process.
    EXPECT_EQ(end.descriptors, warm->descriptors);
    EXPECT_EQ(end.children, warm->children);
    EXPECT_LE(end.residentKiB, warm->residentKiB + kResidentSlackKiB);

    std::cout << "[soak] " << zone.tz << " " << zone.year << ": " << soakDays() << " days, "
              << lastTick - firstTick + 1 << " one-minute ticks (" << nestedTicks << " nested inside a run), " << std::fixed << std::setprecision(1)
              << seconds << " s wall time\n"
              << "[soak] slots: " << slots.size() << " (" << skipped << " in skipped hours, " << repeated
              << " in repeated hours), runs: " << runMinutes.size()
              << ", answered by the in-use notice: " << overlapped.size() << ", missed: " << missing.size()
              << ", doubled or unasked: " << extra.size() << "\n"
              << "[soak] releases: " << releases << "; faults: " << faults[Fault::Cut] << " cut, "
              << faults[Fault::Refused] << " refused, " << faults[Fault::SiteDown] << " site down\n"
              << "[soak] before the first run: " << describe(cold) << "\n"
              << "[soak] after the first run:  " << describe(*warm) << "\n";
    for (const auto& [when, h] : quarters) std::cout << "[soak] " << when << ":" << std::string(20 - when.size(), ' ') << describe(h) << "\n";
    std::cout << "[soak] end of the year:      " << describe(end) << " (resident slack allowed: "
              << kResidentSlackKiB / 1024 << " MiB)\n";
}

TEST_F(YearSoak, SaoPaulo2018) { simulate(kSaoPaulo2018); }
TEST_F(YearSoak, Berlin2025) { simulate(kBerlin2025); }

}  // namespace
}  // namespace tavo
