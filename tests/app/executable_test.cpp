// Drives the built tavo-updater executable as an operator or systemd would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/encoding.hpp"
#include "base/text.hpp"
#include "support/test_support.hpp"

// Declared by hand to copy the test's own environment into the spawned executable.
extern char** environ;

namespace tavo {
namespace {

struct Result {
    // Stays -1 when the spawn fails or the child ends without a normal exit, such as by a signal.
    int exitCode = -1;
    std::string out;
};

// Runs the executable with extra environment entries (which replace inherited
// ones of the same name), stdout+stderr captured.
Result runUpdater(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    // The captured output goes to a file in a temporary folder and is read back after the child
    // has exited.
    test::TempDir tmp;
    const std::string outFile = tmp / "out.txt";
    std::vector<std::string> argv{TAVO_UPDATER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    // The name keeps its '=', so "LANG=" never matches an entry such as "LANGUAGE=…". Any
    // inherited entry whose name an extra entry repeats is dropped. For example, "LC_ALL=" removes
    // the inherited LC_ALL and sets it empty.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                          [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // fd 1 is opened on the file and fd 2 is duplicated from it, in that order, so stdout and
    // stderr share one file.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) return r;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The file is read only after waitpid, so it holds everything the child wrote.
    r.out = test::readFileOrEmpty(outFile);
    return r;
}

TEST(Executable, HelpVersionAndBadCommandLine) {
    auto help = runUpdater({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // A person follows it without the README: every command with an example
    // line, where the settings and the run logs are, what the exit codes mean.
    for (const char* needed : {"tavo-updater --service-dir /var/lib/tavo-updater --status\n",
                               "tavo-updater --service-dir /var/lib/tavo-updater --check\n",
                               "sudo tavo-updater --service-dir /var/lib/tavo-updater --run-now\n",
                               "sudo tavo-updater /INSTALL --service-dir /var/lib/tavo-updater\n",
                               "sudo tavo-updater /UNINSTALL\n", "--tick --at \"2025-01-20 08:00\"\n", "TAVO.INI",
                               "Download_Semana", "downloadftp.ini", "DOWNLOAD_TAVO8_SV.ini",
                               "DownloadLog/LOG_YYYYMMDD_HHMM.TXT", "journalctl -u dmDOWNLOAD_TAVO8_SV", "Exit codes:",
                               "  0  success", "  1  failure", "  2  a command line that was not understood"})
        EXPECT_NE(help.out.find(needed), std::string::npos) << needed;

    auto v = runUpdater({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    // rfind with position 0 succeeds only at the start, so the output must begin with the program
    // name.
    EXPECT_EQ(v.out.rfind("tavo-updater ", 0), 0u);
    // Each library with a version number (the Firebird client is installed
    // wherever the tests run: the Firebird tests need it).
    for (const char* library : {"  libcurl ", "  libarchive ", "  pugixml ", "  OpenSSL ", "  Firebird client "}) {
        const auto at = v.out.find(library);
        ASSERT_NE(at, std::string::npos) << library << v.out;
        // The character right after each library label must be a digit, which proves a version
        // number is printed and not a placeholder.
        const char first = v.out[at + std::string(library).size()];
        EXPECT_TRUE(first >= '0' && first <= '9') << library << v.out;
    }

    auto bad = runUpdater({"--frobnicate"});
    EXPECT_EQ(bad.exitCode, 2);
    // A bad command line gives exit code 2 and exactly one line of output.
    EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 1) << bad.out;
}

TEST(Executable, InstallAndUninstallAgainstATemporaryUnitFolder) {
    test::TempDir units, base;
    // TAVO_UNIT_DIR sends the unit file to a temporary folder instead of the system's.
    const std::string env = "TAVO_UNIT_DIR=" + units.path();
    const std::string unit = units / "dmDOWNLOAD_TAVO8_SV.service";
    // The service folder has a blank in its path, so the unit must quote it in ExecStart and
    // ReadWritePaths. In systemd, the "-" prefix lets the path be missing.
    const std::string serviceDir = base / "tavo 8/service";
    std::filesystem::create_directories(serviceDir);

    auto installed = runUpdater({"/INSTALL", "--service-dir", serviceDir}, {env});
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_NE(installed.out.find("Service installed successfully"), std::string::npos);
    const std::string text = test::readFileOrEmpty(unit);
    for (const std::string& line :
         {std::string("Description=DOWNLOAD_TAVO8_SV\n"),
          std::string("ExecStart=") + TAVO_UPDATER_EXE + " --service-dir \"" + serviceDir + "\"\n",
          // The service folder stays writable under the hardening.
          "ReadWritePaths=\"-" + serviceDir + "\"\n", std::string("Restart=on-failure\n"),
          std::string("ProtectSystem=full\n"), std::string("PrivateTmp=yes\n"), std::string("NoNewPrivileges=yes\n"),
          std::string("StandardError=journal\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;

    // A silent uninstall prints nothing and removes the unit; the install that follows shows that
    // the flags work in either order.
    auto silent = runUpdater({"-uninstall", "-SILENT"}, {env});
    EXPECT_EQ(silent.exitCode, 0);
    EXPECT_EQ(silent.out, "");
    EXPECT_FALSE(std::filesystem::exists(unit));

    auto quietInstall = runUpdater({"-Install", "/silent"}, {env});
    EXPECT_EQ(quietInstall.exitCode, 0);
    EXPECT_EQ(quietInstall.out, "");
    EXPECT_TRUE(std::filesystem::exists(unit));
    auto loud = runUpdater({"/UNINSTALL"}, {env});
    EXPECT_NE(loud.out.find("Service uninstalled successfully"), std::string::npos);
}

TEST(Executable, TickAtAScheduledMinuteRunsAndSavesTheLog) {
    test::TempDir dir;
    test::writeFile(dir / "TAVO.INI", "[COFIG]\r\nDownload_Semana=SEG\r\nDownload_Hora=08:00\r\n");
    // 2025-01-20 is a Monday (SEG). At 07:59 the tick is outside the 08:00 slot, so not even the
    // DownloadLog folder is created. LANG=C with an empty LC_ALL fixes the locale for both runs.
    auto off = runUpdater({"--service-dir", dir.path(), "--tick", "--at", "2025-01-20 07:59"}, {"LANG=C", "LC_ALL="});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "DownloadLog"));
    auto on = runUpdater({"--service-dir", dir.path(), "--tick", "--at", "2025-01-20 08:00"}, {"LANG=C", "LC_ALL="});
    EXPECT_EQ(on.exitCode, 0);
    // The saved log is named after the slot's date and time.
    EXPECT_TRUE(std::filesystem::exists(dir / "DownloadLog/LOG_20250120_0800.TXT")) << on.out;
}

TEST(Executable, DaemonStopsOnSigtermAndSavesTheRunLog) {
    // One-second ticks and a clock that starts in a scheduled minute make the
    // daemon run within a second. No download server is configured, so the
    // check fails plainly; the tick saves that run's log and the daemon goes
    // on until SIGTERM.
    test::TempDir dir;
    test::writeFile(dir / "TAVO.INI", "[COFIG]\r\nDownload_Semana=SEG\r\nDownload_Hora=08:00\r\n");
    // A one-second tick interval makes the daemon act within a second of starting.
    test::writeFile(dir / "DOWNLOAD_TAVO8_SV.ini", "[SERVICO]\r\nINTERVALO_TICK=1\r\n");
    const std::string errFile = dir / "stderr.txt";
    const std::string logFile = dir / "DownloadLog/LOG_20250120_0800.TXT";
    // Without --tick the executable runs as the daemon; --at sets the clock it starts from.
    std::string exe = TAVO_UPDATER_EXE, flag = "--service-dir", folder = dir.path(), at = "--at", when = "2025-01-20 08:00";
    char* argv[] = {exe.data(), flag.data(), folder.data(), at.data(), when.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only stderr is captured, so the failure message can show what the daemon said.
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Polls every 20 ms for up to 20 s for the run log, then stops the daemon whether or not the
    // log appeared.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(logFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    // SIGTERM must end the daemon with a normal exit and code 0, not a signal death.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string saved = test::readFileOrEmpty(logFile);
    ASSERT_FALSE(saved.empty()) << "no run within 20 s: " << test::readFileOrEmpty(errFile);
    // The expected failure message is matched against the bytes of the saved log.
    EXPECT_NE(saved.find("Verifica\xE7\xE3o de Atualiza\xE7\xE3o n\xE3o foi Realizada!"), std::string::npos) << saved;
}

TEST(Executable, RunNowLogsAndReportsTheOutcome) {
    test::TempDir dir;
    // An empty service folder has no settings and no download server, so the run must fail with
    // exit code 1.
    auto r = runUpdater({"--service-dir", dir.path(), "--run-now"});
    // No download server is configured: the check fails and says so.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir / "DownloadLog")) files.push_back(e.path().string());
    // The run leaves exactly one log file, whatever its time-stamped name.
    ASSERT_EQ(files.size(), 1u);
    const std::string saved = test::readFileOrEmpty(files[0]);
    EXPECT_NE(saved.find("Ocorreram problemas e a Verifica"), std::string::npos) << saved;
    // The log names the settings section and file the operator must fill in.
    EXPECT_NE(saved.find("[SERVIDOR_2] de DOWNLOAD_TAVO8_SV.ini"), std::string::npos) << saved;
}

TEST(Executable, AMissingServiceFolderIsAnErrorThatNamesIt) {
    // Every command that reads the settings, and /INSTALL, which would name
    // the folder in the unit: none creates the folder or writes a unit.
    test::TempDir tmp;
    const std::string missing = tmp / "no such folder";
    const std::string units = tmp / "units";
    // The empty command is the service itself; /INSTALL is included because it would write the
    // folder into the unit.
    const std::vector<std::vector<std::string>> commands = {{}, {"--tick"}, {"--run-now"}, {"--check"}, {"--status"},
                                                            {"/INSTALL"}};
    for (const auto& command : commands) {
        std::vector<std::string> args{"--service-dir", missing};
        args.insert(args.end(), command.begin(), command.end());
        // A short label for each command, so a failing round says which command it was.
        const std::string name = command.empty() ? "(service)" : command[0];
        auto r = runUpdater(args, {"TAVO_UNIT_DIR=" + units});
        EXPECT_EQ(r.exitCode, 1) << name << r.out;
        EXPECT_NE(r.out.find("\"" + missing + "\" does not exist"), std::string::npos) << name << r.out;
        EXPECT_NE(r.out.find("--service-dir"), std::string::npos) << name << r.out;
        // No command may create the missing folder or the unit folder as a side effect.
        EXPECT_FALSE(std::filesystem::exists(missing)) << name;
        EXPECT_FALSE(std::filesystem::exists(units)) << name;
    }
}

// A run log as the service saves it: Windows-1252, CR LF.
void writeRunLog(const std::string& path, const std::string& utf8) {
    // Line ends become CR LF first, then the text is converted from UTF-8 to Windows-1252.
    test::writeFile(path, utf8ToCp1252(replaceAll(utf8, "\n", "\r\n")));
}

TEST(Executable, StatusShowsScheduleNextSlotRunsAndUnit) {
    test::TempDir dir, units;
    // Mondays (SEG) and Wednesdays (QUA) are scheduled at 08:00 and 12:30.
    test::writeFile(dir / "TAVO.INI", "[COFIG]\r\nDownload_Semana=SEG;QUA\r\nDownload_Hora=08:00;12:30\r\n");
    std::filesystem::create_directories(dir / "DownloadLog");
    // Each kind of run a log can hold, and what --status says of it; file
    // names give the order (newest first).
    struct Case {
        const char* file;
        const char* log;
        const char* shown;
    };
    const Case cases[] = {
        {.file = "LOG_20250120_0800.TXT",
         .log = "Verificação de Atualização iniciada: 20/01/2025 as 08:00\nOcorreram problemas e a Verificação de "
                "Atualização não foi Realizada!\n\nErro: nenhum servidor respondeu\n",
         .shown = "  20/01/2025 08:00  FAILED  Ocorreram problemas e a Verificação de Atualização não foi Realizada! "
                  "Erro: nenhum servidor respondeu\n"},
        {.file = "LOG_20250115_1230.TXT",
         .log = "Existem 3 Arquivos Disponíveis para Atualização\nBaixando: a.exe\nNão foi possível atualizar "
                "b.exe; a cópia anterior foi mantida.\nFim da Atualização!\n",
         .shown = "  15/01/2025 12:30  ok      2 of 3 file(s) updated, 1 kept the old copy\n"},
        {.file = "LOG_20250115_0800.TXT",
         .log = "Existem 2 Arquivos Disponíveis para Atualização\nOcorreram problemas e o Download não foi "
                "Realizado!\n\nErro: disco cheio\n",
         .shown = "  15/01/2025 08:00  FAILED  Ocorreram problemas e o Download não foi Realizado! Erro: disco cheio\n"},
        {.file = "LOG_20250113_1230.TXT",
         .log = "Existe 1 Arquivo Disponível para Atualização\nFim da Atualização!\n",
         .shown = "  13/01/2025 12:30  ok      1 of 1 file(s) updated\n"},
        {.file = "LOG_20250113_0800.TXT",
         .log = "Verificação de Atualização iniciada\nNenhuma Atualização no Momento...\n",
         .shown = "  13/01/2025 08:00  ok      nothing newer on the server\n"},
    };
    for (const auto& c : cases) writeRunLog(dir / (std::string("DownloadLog/") + c.file), c.log);
    // A file that does not have the LOG_ name form must not appear among the runs.
    test::writeFile(dir / "DownloadLog/notes.txt", "not a run log");
    const std::vector<std::string> args{"--service-dir", dir.path(), "--status", "--at", "2025-01-20 09:10"};
    const std::vector<std::string> env{"LANG=C.UTF-8", "LC_ALL=", "TAVO_UNIT_DIR=" + units.path()};

    auto r = runUpdater(args, env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The day row has 48 half-hour cells: '#' at cell 16 (16 × 30 min = 08:00) and at cell 25 (25
    // × 30 min = 12:30). That is 16 dots, '#', 8 dots, '#' and 22 dots, 48 cells in all.
    const std::string monday = "  SEG  " + std::string(16, '.') + "#" + std::string(8, '.') + "#" + std::string(22, '.');
    EXPECT_NE(r.out.find(monday + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  TER  " + std::string(48, '.') + "\n"), std::string::npos) << r.out;
    // At 09:10 on Monday the 08:00 slot has passed, so the next slot is 12:30 the same day.
    EXPECT_NE(r.out.find("Next allowed slot: SEG 20/01/2025 12:30\n"), std::string::npos) << r.out;
    std::string runs;
    // The expected lines are joined in table order, so the output must list the runs newest first
    // and with nothing between them.
    for (const auto& c : cases) runs += c.shown;
    EXPECT_NE(r.out.find(runs), std::string::npos) << r.out;
    // Before install, status names the unit folder where it found no unit.
    EXPECT_NE(r.out.find("not installed (no " + units.path()), std::string::npos) << r.out;

    // Installed: whether it runs is systemd's to say, and only when systemd runs.
    ASSERT_EQ(runUpdater({"/INSTALL", "/SILENT", "--service-dir", dir.path()}, env).exitCode, 0);
    r = runUpdater(args, env);
    // The expected wording depends on whether systemd runs on the machine, tested by
    // /run/systemd/system.
    const bool systemd = std::filesystem::exists("/run/systemd/system");
    const std::string unit = units / "dmDOWNLOAD_TAVO8_SV.service";
    EXPECT_NE(r.out.find("installed (" + unit + (systemd ? "), not running" : "), cannot tell whether it runs")),
              std::string::npos)
        << r.out;
}

TEST(Executable, StatusWithoutScheduleOrRunsAtALatin1Terminal) {
    test::TempDir dir, units;
    // With days but no Download_Hora there is no slot; with no DownloadLog folder there are no
    // runs.
    test::writeFile(dir / "TAVO.INI", "[COFIG]\r\nDownload_Semana=SEG\r\n");
    auto r = runUpdater({"--service-dir", dir.path(), "--status"},
                        {"LANG=pt_BR.ISO-8859-1", "LC_ALL=", "TAVO_UNIT_DIR=" + units.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Next allowed slot: none"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("none saved yet"), std::string::npos) << r.out;

    std::filesystem::create_directories(dir / "DownloadLog");
    // The last line decides: a log that ends with the cancel line is shown as FAILED even after a
    // "nothing newer" line.
    writeRunLog(dir / "DownloadLog/LOG_20250120_0800.TXT", "Nenhuma Atualização no Momento...\nOperação Cancelada!\n");
    r = runUpdater({"--service-dir", dir.path(), "--status"},
                   {"LANG=pt_BR.ISO-8859-1", "LC_ALL=", "TAVO_UNIT_DIR=" + units.path()});
    // The expected bytes are the ones the ISO-8859-1 terminal receives, not UTF-8.
    EXPECT_NE(r.out.find("FAILED  Opera\xE7\xE3o Cancelada!"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavo
