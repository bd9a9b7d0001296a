// Drives the built tavo-updater executable as an operator or systemd would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/text.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace tavo {
namespace {

struct Result {
    int exitCode = -1;
    std::string out;
};

// Runs the executable with extra environment entries, stdout+stderr captured.
Result runUpdater(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    test::TempDir tmp;
    const std::string outFile = tmp / "out.txt";
    std::vector<std::string> argv{TAVO_UPDATER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) return r;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = test::readFileOrEmpty(outFile);
    return r;
}

TEST(Executable, HelpVersionAndBadCommandLine) {
    EXPECT_EQ(runUpdater({"--help"}).exitCode, 0);
    auto v = runUpdater({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out.rfind("tavo-updater ", 0), 0u);
    auto bad = runUpdater({"--frobnicate"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 1) << bad.out;
}

TEST(Executable, InstallAndUninstallAgainstATemporaryUnitFolder) {
    test::TempDir units;
    const std::string env = "TAVO_UNIT_DIR=" + units.path();
    const std::string unit = units / "dmDOWNLOAD_TAVO8_SV.service";

    auto installed = runUpdater({"/INSTALL", "--service-dir", "/opt/tavo 8/service"}, {env});
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_NE(installed.out.find("Service installed successfully"), std::string::npos);
    const std::string text = test::readFileOrEmpty(unit);
    EXPECT_NE(text.find("Description=DOWNLOAD_TAVO8_SV\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("ExecStart=") + TAVO_UPDATER_EXE + " --service-dir \"/opt/tavo 8/service\"\n"),
              std::string::npos)
        << text;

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
    auto off = runUpdater({"--service-dir", dir.path(), "--tick", "--at", "2025-01-20 07:59"}, {"LANG=C", "LC_ALL="});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "DownloadLog"));
    auto on = runUpdater({"--service-dir", dir.path(), "--tick", "--at", "2025-01-20 08:00"}, {"LANG=C", "LC_ALL="});
    EXPECT_EQ(on.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "DownloadLog/LOG_20250120_0800.TXT")) << on.out;
}

TEST(Executable, DaemonStopsOnSigtermAndSavesTheRunLog) {
    // One-second ticks and a clock that starts in a scheduled minute make the
    // daemon run within a second. No download server is configured, so the
    // check fails plainly; the tick saves that run's log and the daemon goes
    // on until SIGTERM.
    test::TempDir dir;
    test::writeFile(dir / "TAVO.INI", "[COFIG]\r\nDownload_Semana=SEG\r\nDownload_Hora=08:00\r\n");
    test::writeFile(dir / "DOWNLOAD_TAVO8_SV.ini", "[SERVICO]\r\nINTERVALO_TICK=1\r\n");
    const std::string errFile = dir / "stderr.txt";
    const std::string logFile = dir / "DownloadLog/LOG_20250120_0800.TXT";
    std::string exe = TAVO_UPDATER_EXE, flag = "--service-dir", folder = dir.path(), at = "--at", when = "2025-01-20 08:00";
    char* argv[] = {exe.data(), flag.data(), folder.data(), at.data(), when.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(logFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string saved = test::readFileOrEmpty(logFile);
    ASSERT_FALSE(saved.empty()) << "no run within 20 s: " << test::readFileOrEmpty(errFile);
    EXPECT_NE(saved.find("Verifica\xE7\xE3o de Atualiza\xE7\xE3o n\xE3o foi Realizada!"), std::string::npos) << saved;
}

TEST(Executable, RunNowLogsAndReportsTheOutcome) {
    test::TempDir dir;
    auto r = runUpdater({"--service-dir", dir.path(), "--run-now"});
    // No download server is configured: the check fails and says so.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir / "DownloadLog")) files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    const std::string saved = test::readFileOrEmpty(files[0]);
    EXPECT_NE(saved.find("Ocorreram problemas e a Verifica"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[SERVIDOR_2] de DOWNLOAD_TAVO8_SV.ini"), std::string::npos) << saved;
}

}  // namespace
}  // namespace tavo
