/*
 * Starts, waits for, collects and kills programs on a POSIX host. Every start goes through
 * argumentosDeInicio, which checks the program and builds its argument list (behind the launcher's
 * words for a PE file). Then spawn runs it with posix_spawn in the program's folder, with default
 * signal handling and only the three standard descriptors. Children that are not waited for go
 * into a shared list, and reapExitedChildren empties it as they end. runCaptured reads both output
 * pipes with poll until they close or the deadline passes, and encerraProcesso finds the processes
 * to kill through /proc.
 */
#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/pe_version.hpp"
#include "platform/system.hpp"

// The service's own environment, handed unchanged to every child that spawn starts.
extern char** environ;

namespace tavo {
namespace {

// Owner of a pipe or file descriptor.
class Fd {
public:
    // An empty Fd holds -1, and reset always leaves -1, so the destructor after release or a
    // second reset closes nothing.
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    // Self-assignment is skipped, because reset would close the very descriptor that is about to
    // be kept.
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Owner of the attributes and file actions of one posix_spawn call.
class SpawnSetup {
public:
    // Both objects are destroyed by the destructor; copying is deleted because two owners would
    // destroy them twice.
    SpawnSetup() {
        ::posix_spawnattr_init(&attr_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawnattr_t* attr() { return &attr_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

// One child to start: path is what posix_spawn runs, and argv is the full list including argv[0].
// A negative descriptor leaves that stream as the service's own.
struct SpawnRequest {
    std::string path;
    std::vector<std::string> argv;
    std::string workingDir;
    bool ownSession = false;
    int stdinFd = -1;  // -1: inherit
    int stdoutFd = -1;
    int stderrFd = -1;
};

// Returns the child's pid without waiting for it. The descriptors in r stay owned by the caller,
// which must keep them open until this returns, since the dup2 actions are carried out during
// posix_spawn.
Expected<pid_t> spawn(const SpawnRequest& r) {
    SpawnSetup s;
    // The child starts with default signal handling and nothing blocked,
    // whatever the service has arranged for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(s.attr(), &all);
    ::posix_spawnattr_setsigmask(s.attr(), &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (r.ownSession) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(s.attr(), flags);

    // dup2 clears close-on-exec on the copy, so descriptors opened with O_CLOEXEC still reach the
    // child as 0, 1 and 2.
    if (r.stdinFd >= 0) ::posix_spawn_file_actions_adddup2(s.actions(), r.stdinFd, 0);
    if (r.stdoutFd >= 0) ::posix_spawn_file_actions_adddup2(s.actions(), r.stdoutFd, 1);
    if (r.stderrFd >= 0) ::posix_spawn_file_actions_adddup2(s.actions(), r.stderrFd, 2);
    // No handle of the service reaches the child but its three standard streams.
    ::posix_spawn_file_actions_addclosefrom_np(s.actions(), 3);
    // An empty folder leaves the child in the service's working directory.
    if (!r.workingDir.empty()) ::posix_spawn_file_actions_addchdir_np(s.actions(), r.workingDir.c_str());

    // The pointers point into r.argv's strings, which outlive the call; the trailing null ends the
    // list as execve expects.
    std::vector<char*> argv;
    argv.reserve(r.argv.size() + 1);
    for (const auto& a : r.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, r.path.c_str(), s.actions(), s.attr(), argv.data(), environ);
    // posix_spawn reports its error as its return value, not in errno, hence strerror(rc).
    if (rc != 0) return unexpected("não foi possível iniciar \"" + r.path + "\": " + std::strerror(rc));
    return pid;
}

// Blocks until pid ends and retries when a signal interrupts waitpid. It returns the exit status,
// or 128 plus the signal number (SIGKILL, 9, gives 137). It returns -1 when waitpid fails or the
// status is neither an exit nor a signal.
int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Pids of children started without a wait or left running at a deadline; reapExitedChildren
// removes each one once it has been collected.
std::vector<pid_t>& unwaitedChildren() {
    static std::vector<pid_t> pids;
    return pids;
}

// The launcher setting is a command line of its own ("wine", "/usr/bin/wine64",
// "box64 wine"); its first word is looked up on PATH when it names no folder.
Expected<std::vector<std::string>> launcherWords(const std::string& windowsLauncher) {
    // A blank setting yields no words, which is the case of no launcher.
    auto words = splitWindowsCommandLine(trim(windowsLauncher));
    if (words.empty())
        return unexpected("programa do Windows e nenhum lançador configurado ([PLATAFORMA] LANCADOR_WINDOWS em "
                          "DOWNLOAD_TAVO8_SV.ini)");
    std::string& program = words.front();
    // Only a bare name is searched on PATH; a name with a folder such as "/usr/bin/wine64" is
    // taken as given and only checked for X_OK below.
    if (program.find('/') == std::string::npos) {
        const std::string found = findOnPath(program);
        if (found.empty()) return unexpected("lançador \"" + program + "\" não encontrado no PATH");
        program = found;
    }
    if (::access(program.c_str(), X_OK) != 0) return unexpected("lançador \"" + program + "\" não é executável");
    return words;
}

// stat follows symlinks, so a link to a regular file counts; folders and devices do not.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& programa) {
    std::string folder = extractFilePath(programa);
    // "/x" lives in "/", which extractFilePath already keeps; "x" has no folder.
    return folder;
}

}  // namespace

// Builds the same line executaPrograma would give Windows, splits it back, then puts the real path
// in argv[0]. Example: "/opt/a/setup.exe" with "/S /D=x" gives ["/opt/a/setup.exe", "/S", "/D=x"].
// With the launcher "box64 wine", box64's path from PATH and "wine" are put in front.
Expected<std::vector<std::string>> argumentosDeInicio(const std::string& programa, std::string_view parametros,
                                                      const std::string& windowsLauncher) {
    if (!isRegularFile(programa)) return unexpected("programa \"" + programa + "\" não encontrado");
    std::vector<std::string> args = splitWindowsCommandLine(linhaDeComando(programa, parametros));
    // The program is the path we were given, whatever quotes it holds.
    if (args.empty()) args.push_back(programa);
    args.front() = programa;
    // A PE file is recognised by its content, not its extension; any other program must carry the
    // execute permission itself.
    if (!ehArquivoPE(programa)) {
        if (::access(programa.c_str(), X_OK) != 0) return unexpected("programa \"" + programa + "\" não é executável");
        return args;
    }
    auto launcher = launcherWords(windowsLauncher);
    if (!launcher) return unexpected(launcher.error());
    std::vector<std::string> full = std::move(*launcher);
    // The launcher's words come first, so full.front() is the launcher, which spawn then uses as
    // the path to run.
    full.insert(full.end(), args.begin(), args.end());
    return full;
}

// Uses empty parameters, since only the program's existence, kind and launcher decide the answer.
bool canStart(const std::string& programa, const std::string& windowsLauncher) {
    return argumentosDeInicio(programa, "", windowsLauncher).has_value();
}

// Drops the pids collected now and those that are no longer children of this process (ECHILD). A
// child still running makes waitpid return 0 and stays listed.
void reapExitedChildren() {
    auto& pids = unwaitedChildren();
    std::erase_if(pids, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

bool executaPrograma(const std::string& programa, const std::string& parametros, std::uint16_t modoJanela, bool oculto,
                     bool aguardar, bool /*aguardarNovamente: a second wait returns at once*/,
                     const std::string& windowsLauncher) {
    // Collected first, so the list does not grow with every start that is not waited for.
    reapExitedChildren();
    // Hidden when asked directly or when the window mode is kSwHide; any other mode shares the
    // service's output.
    const bool hidden = oculto || modoJanela == kSwHide;
    auto args = argumentosDeInicio(programa, parametros, windowsLauncher);
    if (!args) return false;

    SpawnRequest r;
    r.path = args->front();
    r.argv = std::move(*args);
    r.workingDir = folderOf(programa);
    Fd devNull;
    if (hidden) {
        // One read-write descriptor serves all three streams, and O_CLOEXEC keeps it from other
        // children. The Fd closes the service's copy after spawn returns, when the child holds its
        // own.
        devNull = Fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (devNull.get() < 0) return false;
        r.ownSession = true;
        r.stdinFd = r.stdoutFd = r.stderrFd = devNull.get();
    }
    const auto pid = spawn(r);
    if (!pid) return false;
    // The exit code is dropped: true only says the process was created.
    if (aguardar)
        waitForExit(*pid);
    else
        unwaitedChildren().push_back(*pid);
    return true;
}

ProgramRun executaProgramaAte(const std::string& programa, const std::string& parametros, std::uint16_t modoJanela,
                              bool oculto, std::chrono::milliseconds limite, const std::string& windowsLauncher) {
    reapExitedChildren();
    ProgramRun run;
    // Checked apart from argumentosDeInicio so that a missing file gets its own short reason.
    if (!fileExists(programa)) {
        run.why = "arquivo não encontrado";
        return run;
    }
    auto args = argumentosDeInicio(programa, parametros, windowsLauncher);
    if (!args) {
        run.why = args.error().message;
        return run;
    }
    SpawnRequest r;
    r.path = args->front();
    r.argv = std::move(*args);
    r.workingDir = folderOf(programa);
    Fd devNull;
    if (oculto || modoJanela == kSwHide) {
        devNull = Fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (devNull.get() < 0) {
            run.why = std::strerror(errno);
            return run;
        }
        r.ownSession = true;
        r.stdinFd = r.stdoutFd = r.stderrFd = devNull.get();
    }
    const auto pid = spawn(r);
    if (!pid) {
        run.why = "o sistema não iniciou o programa";
        return run;
    }
    // Polls every 20 ms instead of blocking, checking the deadline between polls. A limit of zero
    // or less still polls once: waitpid runs, then the deadline has already passed.
    const auto deadline = std::chrono::steady_clock::now() + limite;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(*pid, &status, WNOHANG);
        if (got == *pid) {
            run.outcome = ProgramOutcome::Ended;
            // The same mapping as waitForExit: 128 plus the signal number for a program ended by a
            // signal.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
            return run;
        }
        // A waitpid failure other than EINTR is reported as Ended, with exitCode left at -1.
        if (got < 0 && errno != EINTR) {
            run.outcome = ProgramOutcome::Ended;
            return run;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Left running and recorded, so a later reapExitedChildren collects it.
            unwaitedChildren().push_back(*pid);
            run.outcome = ProgramOutcome::StillRunning;
            return run;
        }
        ::usleep(20000);
    }
}

bool encerraProcesso(const std::string& nome) {
    // A name that differs from its own file-name part holds a folder: "/opt/x/a.exe" is compared
    // as a whole path, "a.exe" only with the last part of each path.
    const bool byPath = nome != extractFileName(nome);
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool ended = false;
    while (const dirent* e = ::readdir(proc)) {
        const auto pid = tryStrToInt(e->d_name);
        // Only all-digit entries of /proc are processes; the service's own pid is skipped so it
        // never kills itself.
        if (!pid || *pid <= 0 || *pid == self || !std::all_of(e->d_name, e->d_name + std::strlen(e->d_name), ::isdigit))
            continue;
        const std::string link = std::string("/proc/") + e->d_name + "/exe";
        char buf[4096];
        // readlink writes no terminating null, so the string is built from exactly len bytes.
        const ssize_t len = ::readlink(link.c_str(), buf, sizeof buf - 1);
        if (len <= 0) continue;  // a kernel thread, another user's process, or gone already
        std::string exe(buf, static_cast<std::size_t>(len));
        // A program replaced on disk while running (an update) still matches.
        constexpr std::string_view kDeleted = " (deleted)";
        // Example: "/opt/a/b.exe (deleted)" becomes "/opt/a/b.exe" before the comparison.
        if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
        const bool match = byPath ? equalsIgnoreCaseAscii(exe, nome) : equalsIgnoreCaseAscii(extractFileName(exe), nome);
        // SIGKILL cannot be caught, so the process gets no chance to clean up; success only means
        // the signal was sent.
        if (match && ::kill(*pid, SIGKILL) == 0) ended = true;
    }
    ::closedir(proc);
    return ended;
}

// argv[0] is used as the path itself, with no PATH search, so it must name a file.
Expected<CapturedRun> runCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    if (argv.empty()) return unexpected("nenhum programa a executar");
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these pipe ends from any other child; this child gets its write ends
    // only through the dup2 actions.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return unexpected(std::string("pipe: ") + std::strerror(errno));
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return unexpected(std::string("pipe: ") + std::strerror(errno));
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);
    Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    SpawnRequest r;
    r.path = argv.front();
    r.argv = argv;
    r.ownSession = true;
    r.stdinFd = devNull.get();
    r.stdoutFd = outWrite.get();
    r.stderrFd = errWrite.get();
    const auto pid = spawn(r);
    if (!pid) return unexpected(pid.error());
    // The service's write ends are closed after the spawn, so end-of-file arrives only when the
    // child, and whatever it started, has closed its copies.
    outWrite.reset();
    errWrite.reset();

    CapturedRun result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // Runs until both streams report their end, reading whichever is ready; each poll waits at
    // most a second, so the deadline is checked often.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At the deadline the whole process group gets SIGKILL (the child leads it in its own
        // session), then the child itself. Reading stops, and waitForExit below collects the
        // child.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(-*pid, SIGKILL);  // its own session: the whole group
            ::kill(*pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        // An interrupted poll just starts another round.
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            // A finished stream gets fd -1, which poll ignores and this loop skips. POLLHUP and
            // POLLERR also lead to a read, which takes the last data and then sees the end.
            if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[4096];
            const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[k]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[k].fd = -1;  // end of this stream
                --open;
            }
        }
    }
    // Waits with no limit: after a timeout the kill makes this return; otherwise the streams have
    // closed but the child may still be running.
    result.exitCode = waitForExit(*pid);
    return result;
}

}  // namespace tavo
