// Starting, waiting for and ending real Windows processes, and the facts about
// the running program that system.hpp gives. The helper program
// (helper/process_helper_win.cpp) reports what it saw.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "win_test_support.hpp"

namespace tavo {
namespace {

using namespace std::chrono_literals;

// A copy of the helper program in a folder of the test, under a chosen name.
std::string placeHelper(const std::string& folder, const std::string& name) {
    // pathOf turns the UTF-8 text into a filesystem path, so accented folder names work. No chmod
    // is needed here, unlike on POSIX.
    std::filesystem::create_directories(pathOf(folder));
    const std::string path = folder + name;
    std::filesystem::copy_file(TAVO_PROCESS_HELPER, pathOf(path), std::filesystem::copy_options::overwrite_existing);
    return path;
}

// What the helper wrote to its working folder, waited for with a deadline
// (empty on time-out).
std::multimap<std::string, std::string> helperReport(const std::string& folder, std::chrono::milliseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string text;
    // readBytes returns an empty string for a missing file, so the same poll-until-content loop
    // works here.
    while ((text = test::readBytes(folder + "helper-out.txt")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::multimap<std::string, std::string> report;
    for (const auto& line : splitLines(text)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) report.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return report;
}

std::vector<std::string> argsOf(const std::multimap<std::string, std::string>& report) {
    std::vector<std::string> args;
    auto [b, e] = report.equal_range("arg");
    for (auto i = b; i != e; ++i) args.push_back(i->second);
    return args;
}

// Returns 0 when the report has no pid, for example after a time-out. The twin test asserts
// non-zero before using it.
DWORD pidOf(const std::multimap<std::string, std::string>& report) {
    const auto it = report.find("pid");
    return it == report.end() ? 0 : static_cast<DWORD>(std::stoul(it->second));
}

// True when the process is gone within the time (or was never there).
bool ends(DWORD pid, std::chrono::milliseconds within = 10s) {
    // If OpenProcess fails, the pid is no longer there, which counts as ended.
    const HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    // A wait that times out returns WAIT_TIMEOUT, so gone is false.
    const bool gone = ::WaitForSingleObject(h, static_cast<DWORD>(within.count())) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return gone;
}

// Terminates with exit code 1 and waits up to 5 s. It runs from ~TwinPrograms' body, which comes
// before the WinTempDir member is destroyed, so the processes are gone before their folders are
// removed.
void endForCleanUp(DWORD pid) {
    if (const HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, 5000);
        ::CloseHandle(h);
    }
}

TEST(ExecutaProgramaWin, RunsInTheProgramsFolderWithTheCommandLineAsWritten) {
    test::WinTempDir dir;
    // blanks and accents in the folder: every path goes through UTF-16
    const std::string folder = dir / "pasta com brancos\\Cont\u00e1bil\\";
    const std::string program = placeHelper(folder, "instalador.exe");
    ASSERT_TRUE(executaPrograma(program, R"( /SILENT "C:\a b\" x)", kSwShow, false, true, false));
    // waited: the report is there the moment the call returns
    ASSERT_FALSE(test::readBytes(folder + "helper-out.txt").empty());
    const auto report = helperReport(folder);
    // The reported cwd has no trailing backslash, while folder has one.
    EXPECT_EQ(report.find("cwd")->second + "\\", folder);
    EXPECT_EQ(argsOf(report), (std::vector<std::string>{program, "/SILENT", R"(C:\a b" x)"}));

    std::filesystem::remove(pathOf(folder + "helper-out.txt"));
    // A second start, hidden and waited, with blank-only parameters, in the same folder once the
    // old report is removed.
    ASSERT_TRUE(executaPrograma(program, "   ", kSwHide, true, true, true));
    EXPECT_EQ(argsOf(helperReport(folder)), std::vector<std::string>{program}) << "blank parameters pass nothing";
}

TEST(ExecutaProgramaWin, ExitCodesOfProgramsAndBatchFiles) {
    test::WinTempDir dir;
    // cmd is looked up on PATH. "/c exit 7" checks that the exit code is passed through unchanged.
    const std::string cmd = findOnPath("cmd");
    ASSERT_FALSE(cmd.empty());
    const ProgramRun direct = executaProgramaAte(cmd, "/c exit 7", kSwHide, true, 30s);
    EXPECT_EQ(direct.outcome, ProgramOutcome::Ended);
    EXPECT_EQ(direct.exitCode, 7);

    // A batch file runs through cmd.exe, in its folder, its parameters as written.
    const std::string folder = dir / "Cont\u00e1bil com brancos\\";
    // "%~1" strips the quotes from the first parameter. It compares equal to `a b` only if `"a b"`
    // arrived as written: exit 5 means it did, 6 means it did not.
    test::writeBytes(folder + "passo.bat", "@echo off\r\nif \"%~1\"==\"a b\" exit /b 5\r\nexit /b 6\r\n");
    EXPECT_TRUE(canStart(folder + "passo.bat", ""));
    const ProgramRun batch = executaProgramaAte(folder + "passo.bat", "\"a b\"", kSwHide, true, 30s);
    EXPECT_EQ(batch.outcome, ProgramOutcome::Ended);
    EXPECT_EQ(batch.exitCode, 5);
}

TEST(ExecutaProgramaWin, LimitedWaitLeavesTheProgramRunning) {
    test::WinTempDir dir;
    const std::string program = placeHelper(dir.path(), "instalador.exe");
    const std::string go = dir / "go";
    // The go path is quoted because the temporary folder may contain blanks.
    const ProgramRun waiting = executaProgramaAte(program, "--wait-for \"" + go + "\"", kSwShow, false, 200ms);
    EXPECT_EQ(waiting.outcome, ProgramOutcome::StillRunning);
    test::writeBytes(go, "");
    EXPECT_FALSE(helperReport(dir.path()).empty()) << "it went on after the wait ended";
}

TEST(ExecutaProgramaWin, WhatIsNotAWindowsProgramDoesNotStart) {
    test::WinTempDir dir;
    test::writeBytes(dir / "texto.exe", "MZ and nothing of a PE image after it");
    test::writeBytes(dir / "texto.txt", "no program");
    // A missing file, an "MZ" text named .exe, a .txt file and a folder are each refused by
    // canStart, executaPrograma and executaProgramaAte, with a reason given.
    for (const std::string& p : {dir / "nao-existe.exe", dir / "texto.exe", dir / "texto.txt", dir.path()}) {
        EXPECT_FALSE(canStart(p, "")) << p;
        EXPECT_FALSE(executaPrograma(p, "", kSwShow, true, true, false)) << p;
        const ProgramRun run = executaProgramaAte(p, "", kSwShow, true, 1s);
        EXPECT_EQ(run.outcome, ProgramOutcome::NotStarted) << p;
        EXPECT_FALSE(run.why.empty()) << p;
    }
    // the launcher setting of Linux hosts has no say here
    const std::string program = placeHelper(dir.path(), "prog.exe");
    // A real program starts with or without a launcher text; an unknown launcher does not block
    // it.
    EXPECT_TRUE(canStart(program, ""));
    EXPECT_TRUE(canStart(program, "no-such-launcher"));
}

// Two running copies of one program name in two folders.
struct TwinPrograms {
    test::WinTempDir dir;
    // Both TwinPrograms objects in one test get the same name, because it depends only on this
    // process's id.
    std::string name = "tavo_plugin_" + std::to_string(::GetCurrentProcessId()) + ".exe";
    std::string first, second;
    DWORD firstPid = 0, secondPid = 0;

    TwinPrograms() {
        first = placeHelper(dir / "a\\", name);
        // The second folder's accented name checks that process paths are compared after UTF-16
        // conversion.
        second = placeHelper(dir / "b\u00e9\\", name);
        EXPECT_TRUE(executaPrograma(first, "--stay", kSwShow, true, false, false));
        EXPECT_TRUE(executaPrograma(second, "--stay", kSwShow, true, false, false));
        firstPid = pidOf(helperReport(dir / "a\\"));
        secondPid = pidOf(helperReport(dir / "b\u00e9\\"));
    }
    ~TwinPrograms() {
        endForCleanUp(firstPid);
        endForCleanUp(secondPid);
    }
};

TEST(EncerraProcessoWin, FullPathEndsOnlyThatFoldersProgramAndBareNameEndsEveryCopy) {
    TwinPrograms twins;
    ASSERT_NE(twins.firstPid, 0u);
    ASSERT_NE(twins.secondPid, 0u);
    EXPECT_FALSE(encerraProcesso("tavo_no_such_program.exe"));

    // letter case does not matter, nor which separator the path is written with
    std::string path = replaceAll(twins.first, "\\", "/");
    path.replace(path.size() - 4, 4, ".EXE");
    EXPECT_TRUE(encerraProcesso(path));
    EXPECT_TRUE(ends(twins.firstPid));
    // The second copy must still be running: the 200 ms wait is expected to time out.
    EXPECT_FALSE(ends(twins.secondPid, 200ms));

    TwinPrograms more;
    // The bare name ends every running copy of it. That includes twins.second, which is checked
    // next, since both pairs share the name.
    EXPECT_TRUE(encerraProcesso(upperAscii(more.name)));
    EXPECT_TRUE(ends(more.firstPid));
    EXPECT_TRUE(ends(more.secondPid));
    EXPECT_TRUE(ends(twins.secondPid)) << "the same name in another test's folder";
}

// Collects the values of the lines on stdout that start with "arg="; rfind at position 0 is a
// prefix test.
std::vector<std::string> echoedArgs(const std::string& out) {
    std::vector<std::string> args;
    for (const auto& line : splitLines(out))
        if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
    return args;
}

// Each argument list must reach the helper byte for byte, argv[0] included. The lists hold empty
// arguments, trailing backslashes, embedded quotes, tabs, non-ASCII text and cmd metacharacters
// such as %, &, |, ^, < and >.
TEST(RunCapturedWin, ArgumentsReachTheProgramExactly) {
    test::WinTempDir dir;
    const std::string program = placeHelper(dir / "com brancos\\", "eco.exe");
    const std::vector<std::vector<std::string>> cases = {
        {"--echo", "a b", "", R"(C:\dir with blanks\)", R"(trailing\)", R"(\\server\share\)"},
        {"--echo", R"(say "hi")", R"(a\"b)", R"(a\\"b)", R"(\")", "\"", "tab\there"},
        {"--echo", "Cont\u00e1bil \u00e7\u00e3o", "100%", "a&b|c^d<e>f"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = runCaptured(argv, 30s);
        ASSERT_TRUE(run.has_value()) << run.error().message;
        EXPECT_EQ(echoedArgs(run->out), argv);
        // With --echo the helper also writes "err\n" to stderr, which checks that the streams stay
        // apart.
        EXPECT_EQ(run->err, "err\n");
        EXPECT_EQ(run->exitCode, 0);
    }
}

TEST(RunCapturedWin, CollectsLargeOutputAndEndsTheProgramAtTheDeadline) {
    test::WinTempDir dir;
    const std::string program = placeHelper(dir.path(), "eco.exe");
    const auto big = runCaptured({program, "--echo", "--bytes", "1000000", "--exit", "3"}, 30s);
    ASSERT_TRUE(big.has_value());
    // the echoed arguments, then the bytes
    EXPECT_EQ(big->out.size() - big->out.find_last_not_of('x') - 1, 1000000u);
    EXPECT_EQ(big->err, "err\n");
    EXPECT_EQ(big->exitCode, 3);
    EXPECT_FALSE(big->timedOut);

    // The elapsed-time bound shows the 300 ms deadline ended the program, rather than the call
    // waiting for it.
    const auto started = std::chrono::steady_clock::now();
    const auto slow = runCaptured({program, "--wait-for", dir / "never", "--echo"}, 300ms);
    ASSERT_TRUE(slow.has_value());
    EXPECT_TRUE(slow->timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    // a program found on PATH, as posix_spawnp would
    const auto cmd = runCaptured({"cmd", "/c", "echo", "ok"}, 30s);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(trim(cmd->out), "ok");

    // A missing program gives no value, as on POSIX.
    EXPECT_FALSE(runCaptured({dir / "no-such-program.exe"}, 1s).has_value());
}

// findOnPath adds ".exe" when it is missing: "cmd" and "cmd.exe" find the same file, and an
// unknown name gives "". runAndWait returns the exit code, or -1 when the program cannot be
// started.
TEST(SystemWin, ExecutablePathFindOnPathAndRunAndWait) {
    const std::string self = executablePath();
    EXPECT_TRUE(std::filesystem::is_regular_file(pathOf(self))) << self;
    EXPECT_TRUE(endsWithIgnoreCaseAscii(self, ".exe")) << self;

    const std::string cmd = findOnPath("cmd");
    EXPECT_TRUE(endsWithIgnoreCaseAscii(cmd, "\\cmd.exe")) << cmd;
    EXPECT_EQ(findOnPath("cmd.exe"), cmd);
    EXPECT_EQ(findOnPath("tavo-no-such-program"), "");

    EXPECT_EQ(runAndWait({"cmd", "/c", "exit", "4"}), 4);
    EXPECT_EQ(runAndWait({"tavo-no-such-program"}), -1);
}

}  // namespace
}  // namespace tavo
