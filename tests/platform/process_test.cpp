/*
 * Tests the POSIX process layer, starting with splitting and joining Windows-style command lines.
 * The running tests copy the helper program (TAVO_PROCESS_HELPER) into temporary folders and start
 * it through executaPrograma, executaProgramaAte, encerraProcesso and runCaptured. The helper
 * writes key=value lines to helper-out.txt in its working folder. helperReport polls for that file
 * and parses it, and argsOf takes the repeated "arg" entries in order. TwinPrograms runs two
 * copies of one name in two folders, so ending by path and ending by bare name can be told apart.
 * alive and waitDead collect exited children first, so a zombie is not counted as running.
 */
#include "platform/process.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "base/text.hpp"
#include "pe_builder.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

using namespace std::chrono_literals;

// One raw command line and the argv it must split into.
struct SplitCase {
    const char* line;
    std::vector<std::string> args;
};

TEST(SplitWindowsCommandLine, FollowsTheRuntimeRules) {
    // Backslashes count only before a quote. Trace `a\\\"b`: three backslashes before a quote give
    // one backslash and a literal quote. In `c\\"d e"`, two backslashes give one, and the quote
    // opens a quoted run, which yields `c\d e`. In `"C:\dir with blanks\"`, the `\"` keeps the run
    // open to the end of the line. Inside quotes, `""` gives one quote. A blank line gives no
    // arguments.
    const SplitCase cases[] = {
        {R"("C:\Program Files\TAVO\setup.exe")", {R"(C:\Program Files\TAVO\setup.exe)"}},
        {R"("C:\TAVO\setup.exe"  /SILENT /NORESTART)", {R"(C:\TAVO\setup.exe)", "/SILENT", "/NORESTART"}},
        {R"("/opt/a b/plug.exe" "C:\dir with blanks\" -x)", {"/opt/a b/plug.exe", R"(C:\dir with blanks" -x)"}},
        {R"(p a\\\"b c\\"d e" f)", {"p", R"(a\"b)", R"(c\d e)", "f"}},
        {R"(p a\\b "" "x""y")", {"p", R"(a\\b)", "", R"(x"y)"}},
        {"p\ta\t\tb  ", {"p", "a", "b"}},
        {R"("C:\x\"y z)", {R"(C:\x\)", "y", "z"}},  // the program name has no backslash rules
        {"   ", {}},
    };
    // Each failure shows the input line that split wrongly.
    for (const auto& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.line), c.args) << c.line;
}

// Round trip through joinWindowsCommandLine and splitWindowsCommandLine, covering empty arguments,
// trailing backslashes, embedded quotes, tabs and non-ASCII text.
TEST(JoinWindowsCommandLine, SplitsBackToTheSameArguments) {
    // Each case is one argv; the joined line must split back to it unchanged.
    const std::vector<std::vector<std::string>> cases = {
        {R"(C:\Program Files\TAVO\plug.exe)", "http://x/a b", ""},
        {"p", R"(C:\dir with blanks\)", R"(trailing\)", R"(\\server\share\)"},
        {"p", R"(say "hi")", R"(a\"b)", R"(a\\"b)", R"(\")", "\"", "\"\""},
        {"p", "tab\there", "x\\y", "plain", "caf\u00e9 Cont\u00e1bil"},
        {"p"},
    };
    for (const auto& argv : cases) {
        const std::string line = joinWindowsCommandLine(argv);
        EXPECT_EQ(splitWindowsCommandLine(line), argv) << line;
    }
    // Plain arguments are not quoted: a program reading its raw command line sees them as written.
    EXPECT_EQ(joinWindowsCommandLine({"p", "/SILENT", "a\\b"}), R"("p" /SILENT a\b)");
}

// The parameters are appended as given, after a separating blank, so " /SILENT" leaves two blanks
// after the closing quote. Parameters that are empty or only blanks leave just the quoted program.
TEST(LinhaDeComando, QuotesTheProgramAndKeepsParametersUnchanged) {
    EXPECT_EQ(linhaDeComando("/opt/tavo/inst.exe", " /SILENT /NORESTART"), "\"/opt/tavo/inst.exe\"  /SILENT /NORESTART");
    EXPECT_EQ(linhaDeComando("/opt/tavo/inst.exe", "   "), "\"/opt/tavo/inst.exe\"");
    EXPECT_EQ(linhaDeComando("/opt/tavo/inst.exe", ""), "\"/opt/tavo/inst.exe\"");
}

// A copy of the helper program in a folder of the test, under a chosen name.
std::string placeHelper(const std::string& folder, const std::string& name) {
    // folder must end in "/", because the path is built by plain concatenation.
    std::filesystem::create_directories(folder);
    const std::string path = folder + name;
    // overwrite_existing lets the same name be placed again. chmod then sets the execute bits the
    // tests rely on.
    std::filesystem::copy_file(TAVO_PROCESS_HELPER, path, std::filesystem::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
    return path;
}

// What the helper wrote, waited for with a deadline (empty on time-out).
std::multimap<std::string, std::string> helperReport(const std::string& folder, std::chrono::milliseconds wait = 10s) {
    // The default 10 s limit only bounds a failing test; a passing one returns as soon as the file
    // has content.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string text;
    // Polls every 10 ms; on time-out text is still empty, so the multimap comes back empty.
    while ((text = test::readFileOrEmpty(folder + "helper-out.txt")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::multimap<std::string, std::string> report;
    // Lines without "=" are skipped. The value is everything after the first "=", so it may itself
    // contain "=".
    for (const auto& line : splitLines(text)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) report.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return report;
}

std::vector<std::string> argsOf(const std::multimap<std::string, std::string>& report) {
    std::vector<std::string> args;
    // A std::multimap keeps entries with equal keys in insertion order, so the arguments come back
    // in the order the helper wrote them.
    auto [b, e] = report.equal_range("arg");
    for (auto i = b; i != e; ++i) args.push_back(i->second);
    return args;
}

// The folder name has blanks. The report must show that folder as the working directory, the
// Windows-rule split of the parameters, and no new session when the start is not hidden.
TEST(ExecutaPrograma, WaitedStartRunsInTheProgramsFolderWithSplitArguments) {
    test::TempDir dir;
    const std::string folder = dir / "pasta com brancos/";
    const std::string program = placeHelper(folder, "instalador");
    // The `\"` inside the last quoted run escapes the quote, so `"C:\a b\" x` reaches the program
    // as the single argument `C:\a b" x`.
    ASSERT_TRUE(executaPrograma(program, R"( /SILENT "C:\a b\" x)", kSwShow, false, true, false));
    // waited: the report is there the moment the call returns
    ASSERT_FALSE(test::readFileOrEmpty(folder + "helper-out.txt").empty());
    const auto report = helperReport(folder);
    // The reported cwd has no trailing "/", while folder has one.
    EXPECT_EQ(report.find("cwd")->second + "/", folder);
    EXPECT_EQ(argsOf(report), (std::vector<std::string>{program, "/SILENT", R"(C:\a b" x)"}));
    EXPECT_EQ(report.find("sessionleader")->second, "0");
}

// Blank-only parameters must not turn into an empty-string argument.
TEST(ExecutaPrograma, BlankParametersPassNothing) {
    test::TempDir dir;
    const std::string program = placeHelper(dir.path(), "prog");
    ASSERT_TRUE(executaPrograma(program, "   ", kSwShow, false, true, true));
    EXPECT_EQ(argsOf(helperReport(dir.path())), std::vector<std::string>{program});
}

// With the wait flag false, the call must return while the helper still blocks on "--wait-for".
// Writing the go file then lets the helper finish.
TEST(ExecutaPrograma, UnwaitedStartReturnsWhileTheProgramRuns) {
    test::TempDir dir;
    const std::string program = placeHelper(dir.path(), "servidor");
    const std::string go = dir / "go";
    ASSERT_TRUE(executaPrograma(program, "--wait-for " + go, kSwShow, false, false, false));
    EXPECT_TRUE(test::readFileOrEmpty(dir / "helper-out.txt").empty());  // still waiting for "go"
    test::writeFile(go, "");
    const auto report = helperReport(dir.path());
    ASSERT_FALSE(report.empty());
    // The helper reports its own pid, so the test can watch that exact process.
    const pid_t pid = static_cast<pid_t>(std::stoi(report.find("pid")->second));
    // once ended it is collected, not left as a zombie
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // kill(pid, 0) still succeeds for a zombie. The loop therefore ends only after
    // reapExitedChildren has collected the exited child.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        reapExitedChildren();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ExecutaProgramaAte, EndsWaitsOrLeavesTheProgramRunningAtTheLimit) {
    test::TempDir dir;
    const std::string program = placeHelper(dir.path(), "instalador");
    // A 30 s limit that the helper finishes well within. The three "arg" entries are the program,
    // /SILENT and /NORESTART.
    const ProgramRun ended = executaProgramaAte(program, " /SILENT /NORESTART", kSwShow, false, 30s);
    EXPECT_EQ(ended.outcome, ProgramOutcome::Ended);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(helperReport(dir.path()).count("arg"), 3u);

    // An installer waiting for an answer nobody gives: the wait ends at the
    // limit and the program is left alone, not killed half-way.
    std::filesystem::remove(dir / "helper-out.txt");
    const std::string go = dir / "go";
    // The 200 ms limit passes while the helper waits for go, so the call returns StillRunning.
    const ProgramRun waiting = executaProgramaAte(program, "--wait-for " + go, kSwShow, false, 200ms);
    EXPECT_EQ(waiting.outcome, ProgramOutcome::StillRunning);
    test::writeFile(go, "");
    // The report appears only after go is written, which shows the process outlived the limited
    // wait.
    EXPECT_FALSE(helperReport(dir.path()).empty()) << "it went on after the wait ended";

    // A missing program is NotStarted, and why carries a reason.
    const ProgramRun missing = executaProgramaAte(dir / "nao-existe", "", kSwShow, false, 1s);
    EXPECT_EQ(missing.outcome, ProgramOutcome::NotStarted);
    EXPECT_FALSE(missing.why.empty());
    test::writeFile(dir / "programa.exe", "MZ but no launcher");
    // A file that starts with "MZ" is not started when no launcher is given.
    EXPECT_EQ(executaProgramaAte(dir / "programa.exe", "", kSwShow, false, 1s).outcome, ProgramOutcome::NotStarted);
}

// A hidden start must make the helper a session leader (no controlling terminal) with stdout on
// /dev/null.
TEST(ExecutaPrograma, HiddenStartHasNoTerminalAndDiscardsOutput) {
    test::TempDir dir;
    const std::string program = placeHelper(dir.path(), "plugin");
    ASSERT_TRUE(executaPrograma(program, "", kSwShow, true, true, true));
    const auto report = helperReport(dir.path());
    EXPECT_EQ(report.find("stdout")->second, "/dev/null");
    EXPECT_EQ(report.find("sessionleader")->second, "1");
}

TEST(ExecutaPrograma, MissingOrNonExecutableProgramGivesFalse) {
    test::TempDir dir;
    EXPECT_FALSE(executaPrograma(dir / "nao_existe", "", kSwShow, false, true, false));
    test::writeFile(dir / "texto", "no program");
    // writeFile leaves the file without execute bits, so the start fails, and canStart agrees
    // beforehand.
    EXPECT_FALSE(executaPrograma(dir / "texto", "", kSwShow, false, true, false));
    EXPECT_FALSE(canStart(dir / "texto", ""));
}

// A PE image with execute bits is still refused directly, with an empty launcher, and with a
// launcher that cannot be found.
TEST(ExecutaPrograma, WindowsProgramNeedsTheLauncher) {
    test::TempDir dir;
    const std::string pe = dir / "INSTALADOR.EXE";
    test::writeFile(pe, test::buildPe({}));
    ::chmod(pe.c_str(), 0755);
    EXPECT_FALSE(canStart(pe, ""));
    EXPECT_FALSE(executaPrograma(pe, "/SILENT", kSwShow, false, true, false, ""));
    EXPECT_FALSE(canStart(pe, "no-such-launcher-anywhere"));

    // The helper stands in for wine: it records how it was called.
    const std::string launcher = placeHelper(dir / "launcher/", "fake-wine");
    // The launcher text is split into a program and its own arguments. The PE path and the split
    // parameters follow, and the helper runs in the PE file's folder, since its report lands in
    // dir.
    EXPECT_TRUE(canStart(pe, launcher + " --as-launcher"));
    ASSERT_TRUE(executaPrograma(pe, " /SILENT /NORESTART", kSwShow, false, true, false, launcher + " --as-launcher"));
    const auto report = helperReport(dir.path());  // run in the PE file's folder
    EXPECT_EQ(argsOf(report), (std::vector<std::string>{launcher, "--as-launcher", pe, "/SILENT", "/NORESTART"}));
}

// Reaping first means an exited but uncollected child is not reported as alive.
bool alive(pid_t pid) {
    reapExitedChildren();
    return ::kill(pid, 0) == 0;
}

bool waitDead(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (alive(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return !alive(pid);
}

// Two running copies of one program name in two folders.
struct TwinPrograms {
    test::TempDir dir;
    // Putting the test process's pid in the name keeps concurrent runs of this binary from ending
    // each other's copies by bare name.
    std::string name = "tavo_plugin_" + std::to_string(::getpid()) + ".exe";
    std::string first, second;
    pid_t firstPid = 0, secondPid = 0;

    TwinPrograms() {
        first = placeHelper(dir / "a/", name);
        second = placeHelper(dir / "b/", name);
        // "--stay" keeps each helper running. The starts are hidden and not waited for, and the
        // pids come from each folder's report.
        EXPECT_TRUE(executaPrograma(first, "--stay", kSwShow, true, false, false));
        EXPECT_TRUE(executaPrograma(second, "--stay", kSwShow, true, false, false));
        firstPid = static_cast<pid_t>(std::stoi(helperReport(dir / "a/").find("pid")->second));
        secondPid = static_cast<pid_t>(std::stoi(helperReport(dir / "b/").find("pid")->second));
    }
    // A pid left at 0 (no report) is skipped for the kill. waitDead also collects both children so
    // they do not stay as zombies.
    ~TwinPrograms() {
        for (pid_t p : {firstPid, secondPid})
            if (p > 0) ::kill(p, SIGKILL);
        waitDead(firstPid);
        waitDead(secondPid);
    }
};

TEST(EncerraProcesso, FullPathEndsOnlyTheProgramOfThatFolder) {
    TwinPrograms twins;
    // letter case of A-Z does not matter
    std::string path = twins.first;
    // Swaps the final ".exe" for ".EXE" to show that the full-path match ignores ASCII letter
    // case.
    path.replace(path.size() - 4, 4, ".EXE");
    EXPECT_TRUE(encerraProcesso(path));
    EXPECT_TRUE(waitDead(twins.firstPid));
    // The copy in folder b has the same name but another path, so it must survive.
    EXPECT_TRUE(alive(twins.secondPid));
}

TEST(EncerraProcesso, BareNameEndsEveryCopyAndNoMatchGivesFalse) {
    TwinPrograms twins;
    // A name with no running match gives false.
    EXPECT_FALSE(encerraProcesso("tavo_no_such_program.exe"));
    EXPECT_TRUE(encerraProcesso(upperAscii(twins.name)));
    EXPECT_TRUE(waitDead(twins.firstPid));
    EXPECT_TRUE(waitDead(twins.secondPid));
}

TEST(RunCaptured, CollectsLargeOutputWithoutBlockingAndKillsAtTheDeadline) {
    // One million bytes is more than a pipe holds, so the child would block unless its stdout is
    // drained during the wait. stderr and the exit code 3 are kept apart from it.
    const auto big = runCaptured({"/bin/sh", "-c", "head -c 1000000 /dev/zero; echo err >&2; exit 3"}, 30s);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->out.size(), 1000000u);
    EXPECT_EQ(big->err, "err\n");
    EXPECT_EQ(big->exitCode, 3);
    // A timed-out run still returns a value, with timedOut set.
    const auto slow = runCaptured({"/bin/sleep", "30"}, 200ms);
    ASSERT_TRUE(slow.has_value());
    EXPECT_TRUE(slow->timedOut);
    // A program that cannot be started gives no value.
    EXPECT_FALSE(runCaptured({"/no/such/program"}, 1s).has_value());
}

}  // namespace
}  // namespace tavo
