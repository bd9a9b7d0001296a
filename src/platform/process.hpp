#pragma once
// Starting and ending programs. Programs are started directly (posix_spawn),
// never through a shell; a command line is split into arguments with the rules
// of the Microsoft C runtime, because the suite's command lines are written for
// Windows. A Windows program (a PE file) is started through the launcher named
// by the LANCADOR_WINDOWS setting (for example "wine"), and not at all without one.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace tavo {

// Window show modes of the suite's design; on this host only "hidden" matters.
inline constexpr std::uint16_t kSwHide = 0;
inline constexpr std::uint16_t kSwShow = 5;

// Splits a Windows command line into arguments: blanks (space, tab) separate;
// double quotes group and are removed; 2n backslashes before a quote give n
// backslashes and the quote groups, 2n+1 give n backslashes and a literal
// quote; other backslashes are literal; "" inside a quoted part is a literal
// quote. The first argument (the program) ends at the next quote when it starts
// with one, with no backslash rules, as Windows reads a program name.
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine);

// The command line that splitWindowsCommandLine reads back as `argv`: the
// program in double quotes, then each argument quoted only when it must be
// (blanks, quotes, or empty), with backslashes doubled where a quote follows.
std::string joinWindowsCommandLine(const std::vector<std::string>& argv);

// The command line of executaPrograma: `programa` in double quotes, then, when
// `parametros` is not blank, a space and `parametros` unchanged (not trimmed).
std::string linhaDeComando(std::string_view programa, std::string_view parametros);

// The arguments that start `programa` on this host: the command line split as
// above, behind the launcher's own words when `programa` is a PE file. Fails
// with a text that says why the program cannot be started here.
Expected<std::vector<std::string>> argumentosDeInicio(const std::string& programa, std::string_view parametros,
                                                      const std::string& windowsLauncher);

// True when `programa` exists and can be started on this host: an executable
// file, or a PE file while a usable launcher is configured.
bool canStart(const std::string& programa, const std::string& windowsLauncher);

// Starts `programa` with `parametros` in the program's own folder. `oculto`
// starts it in a session of its own, without a terminal, with its input and
// output on /dev/null (whatever `modoJanela` says); otherwise it shares the
// service's output. `aguardar` waits without a time limit until it ends;
// `aguardarNovamente` changes nothing. True when the process was created.
bool executaPrograma(const std::string& programa, const std::string& parametros, std::uint16_t modoJanela, bool oculto,
                     bool aguardar, bool aguardarNovamente, const std::string& windowsLauncher = {});

// executaPrograma with a bounded wait, for programs that might never end (an
// installer waiting for an answer nobody will give). A program still running
// at the deadline is left running and collected later, not killed: ending an
// installer half-way could leave the suite broken.
enum class ProgramOutcome { NotStarted, Ended, StillRunning };
struct ProgramRun {
    ProgramOutcome outcome = ProgramOutcome::NotStarted;
    int exitCode = -1;   // when Ended: the exit status, or 128 + signal number
    std::string why;     // when NotStarted: why it could not be started here
};
ProgramRun executaProgramaAte(const std::string& programa, const std::string& parametros, std::uint16_t modoJanela,
                              bool oculto, std::chrono::milliseconds limite, const std::string& windowsLauncher = {});

// Collects programs started without waiting that have ended since, so they do
// not stay behind as zombies. executaPrograma calls it; a long-lived caller may
// call it from its timer too.
void reapExitedChildren();

// Ends (SIGKILL, not waited for) every running process whose executable
// matches `nome`: on its full path when `nome` holds a folder, else on its file
// name, with A-Z compared regardless of case. Processes that cannot be read or
// signalled, and this process itself, are passed over. True when at least one
// was ended.
bool encerraProcesso(const std::string& nome);

// A program run to its end with its standard output and error collected while
// it runs (so it never blocks on a full pipe), input on /dev/null, in a session
// of its own. After `timeout` it is killed and `timedOut` is set.
struct CapturedRun {
    int exitCode = -1;  // the exit status, or 128 + signal number
    bool timedOut = false;
    std::string out;
    std::string err;
};
Expected<CapturedRun> runCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace tavo
