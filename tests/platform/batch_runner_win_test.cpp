// Batch files run by the system's cmd.exe: what they print, their errorlevel,
// and a run that never ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/batch_runner.hpp"
#include "win_test_support.hpp"

namespace tavo {
namespace {

using namespace std::chrono_literals;

struct BatchCase {
    const char* name;
    const char* script;  // Windows-1252 bytes
    int errorLevel;
    const char* output;  // UTF-8
};

TEST(BatchRunnerWin, OutputAndErrorlevelOfTheRealCmd) {
    const BatchCase cases[] = {
        {"echo_and_exit_code", "@echo off\r\necho primeira\r\necho.\r\necho segunda\r\nexit /b 3\r\necho nunca\r\n", 3,
         "primeira\r\n\r\nsegunda\r\n"},
        {"errorlevel_test", "@echo off\r\ncmd /c exit 2\r\nif errorlevel 1 echo OCORRERAM PROBLEMAS\r\n", 2,
         "OCORRERAM PROBLEMAS\r\n"},
        {"goto_and_percent", "@echo off\r\ngoto :FIM\r\necho nunca\r\n:FIM\r\necho 100%% certo\r\n", 0, "100% certo\r\n"},
    };
    test::WinTempDir dir;
    // the folder has blanks and an accent: the path reaches cmd.exe as UTF-16
    const std::string folder = dir / "Cont\u00e1bil com brancos\\";
    for (const auto& c : cases) {
        test::writeBytes(folder + "t.bat", c.script);
        const auto r = runBatchFile(folder + "t.bat");
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message;
        EXPECT_EQ(r->errorLevel, c.errorLevel) << c.name;
        EXPECT_EQ(r->output, c.output) << c.name;
    }
}

// Wine's cmd.exe reads a batch file in the OEM code page whatever chcp says;
// Windows's reads it in the console's, which the runner sets to Windows-1252.
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TEST(BatchRunnerWin, ReadsWindows1252) {
    if (underWine()) GTEST_SKIP() << "Wine's cmd.exe ignores the code page for batch files";
    test::WinTempDir dir;
    test::writeBytes(dir / "t.bat", "@echo off\r\necho opera\xE7\xE3o conclu\xED" "da\r\n");
    const auto r = runBatchFile(dir / "t.bat");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->output, "operação concluída\r\n");
}

TEST(BatchRunnerWin, ErrorsGoToDiagnosticsNotOutput) {
    test::WinTempDir dir;
    test::writeBytes(dir / "t.bat", "@echo off\r\ntavo-no-such-command\r\necho depois\r\n");
    const auto r = runBatchFile(dir / "t.bat");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->output, "depois\r\n");
    EXPECT_NE(r->diagnostics.find("tavo-no-such-command"), std::string::npos) << r->diagnostics;
}

TEST(BatchRunnerWin, ARunThatNeverEndsIsStoppedAtTheLimit) {
    test::WinTempDir dir;
    test::writeBytes(dir / "t.bat", "@echo off\r\necho antes\r\n:A\r\ngoto :A\r\n");
    BatchRunnerOptions options;
    options.netUseTimeout = 500ms;
    const auto started = std::chrono::steady_clock::now();
    const auto r = runBatchFile(dir / "t.bat", options);
    ASSERT_TRUE(r.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_GE(r->errorLevel, 1) << "the batch's own \"if errorlevel 1\" reading must see a failure";
    EXPECT_FALSE(r->diagnostics.empty());
}

TEST(BatchRunnerWin, MissingFileIsAnError) {
    test::WinTempDir dir;
    EXPECT_FALSE(runBatchFile(dir / "nada.bat").has_value());
}

}  // namespace
}  // namespace tavo
