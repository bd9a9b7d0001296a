#include "platform/process.hpp"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/system.hpp"
#include "platform/win_process.hpp"
#include "platform/win_text.hpp"

namespace tavo {
namespace {

using win::utf8;
using win::wide;
using win::windowsErrorText;

// Owner of a kernel handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.release();
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset() {
        if (h_) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

struct LaunchRequest {
    std::string application;  // empty: the first word of the command line
    std::string commandLine;
    std::string workingDir;   // empty: the service's own
    bool setShowWindow = false;
    WORD showWindow = SW_SHOW;
    DWORD creationFlags = 0;
    // All three or none; they become the child's standard streams and the
    // only handles it inherits.
    HANDLE stdIn = nullptr, stdOut = nullptr, stdErr = nullptr;
    // Started suspended and put in this job before it runs a single
    // instruction, so nothing it starts escapes the job.
    HANDLE job = nullptr;
};

struct Launched {
    Handle process;
    DWORD pid = 0;
    bool inJob = false;
};

// The list of handles a child may inherit, for STARTUPINFOEX.
class AttributeList {
public:
    explicit AttributeList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~AttributeList() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Expected<Launched> launch(const LaunchRequest& r) {
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    if (r.setShowWindow) {
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = r.showWindow;
    }
    const bool redirect = r.stdIn && r.stdOut && r.stdErr;
    std::vector<HANDLE> inherited;
    if (redirect) {
        si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = r.stdIn;
        si.StartupInfo.hStdOutput = r.stdOut;
        si.StartupInfo.hStdError = r.stdErr;
        for (HANDLE h : {r.stdIn, r.stdOut, r.stdErr})
            if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
    }
    // Only the listed handles reach the child: without the list it would
    // inherit every inheritable handle of the service, among them the pipes
    // another thread made for its own child at the same moment.
    AttributeList attributes(inherited);
    DWORD flags = r.creationFlags;
    if (redirect && attributes.get()) {
        si.lpAttributeList = attributes.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    if (r.job) flags |= CREATE_SUSPENDED;

    const std::wstring application = wide(r.application);
    std::wstring commandLine = wide(r.commandLine);  // CreateProcessW may write to it
    commandLine.push_back(L'\0');
    const std::wstring workingDir = wide(r.workingDir);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(), nullptr, nullptr,
                          redirect ? TRUE : FALSE, flags, nullptr, workingDir.empty() ? nullptr : workingDir.c_str(),
                          &si.StartupInfo, &pi)) {
        const DWORD error = ::GetLastError();
        const std::string what = r.application.empty() ? r.commandLine : r.application;
        return unexpected("não foi possível iniciar \"" + what + "\": " + windowsErrorText(error));
    }
    Handle thread(pi.hThread);
    Launched out;
    out.process = Handle(pi.hProcess);
    out.pid = pi.dwProcessId;
    if (r.job) {
        // A service already inside a job that forbids nesting still runs the
        // program; only the clean-up of what it starts is lost.
        out.inJob = ::AssignProcessToJobObject(r.job, pi.hProcess) != FALSE;
        ::ResumeThread(pi.hThread);
    }
    return out;
}

int exitCodeOf(HANDLE process) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) return -1;
    return static_cast<int>(code);
}

std::string folderOf(const std::string& programa) { return extractFilePath(programa); }

bool isFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A PE image: "MZ", and at the offset stored at 0x3C the "PE\0\0" signature.
bool isPeFile(const std::string& path) {
    Handle f(::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    auto readAt = [&f](LONG offset, void* out, DWORD count) {
        if (::SetFilePointer(f.get(), offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
        DWORD got = 0;
        return ::ReadFile(f.get(), out, count, &got, nullptr) && got == count;
    };
    unsigned char dos[64];
    if (!readAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const std::uint32_t peOffset = dos[0x3C] | (dos[0x3D] << 8) | (dos[0x3E] << 16) | (std::uint32_t{dos[0x3F]} << 24);
    if (peOffset < sizeof dos || peOffset > 0x10000000) return false;
    unsigned char signature[4];
    return readAt(static_cast<LONG>(peOffset), signature, sizeof signature) && std::memcmp(signature, "PE\0\0", 4) == 0;
}

bool isBatchFile(const std::string& path) {
    return endsWithIgnoreCaseAscii(path, ".bat") || endsWithIgnoreCaseAscii(path, ".cmd");
}

// What CreateProcessW gets to start `programa`: a PE file as itself, a batch
// file through the system's cmd.exe (/s: the outer quotes go and the line
// inside stays as written; /d: no AutoRun commands of the machine).
struct StartLine {
    std::string application;
    std::string commandLine;
};

Expected<StartLine> startLine(const std::string& programa, std::string_view parametros) {
    if (!isFile(programa)) return unexpected("programa \"" + programa + "\" não encontrado");
    const std::string line = linhaDeComando(programa, parametros);
    if (isBatchFile(programa)) {
        const std::string cmd = win::systemProgram("cmd.exe");
        return StartLine{cmd, "\"" + cmd + "\" /d /s /c \"" + line + "\""};
    }
    if (!isPeFile(programa)) return unexpected("programa \"" + programa + "\" não é um programa do Windows");
    return StartLine{programa, line};
}

LaunchRequest requestFor(const StartLine& start, const std::string& programa, std::uint16_t modoJanela, bool hidden) {
    LaunchRequest r;
    r.application = start.application;
    r.commandLine = start.commandLine;
    r.workingDir = folderOf(programa);
    r.setShowWindow = true;
    r.showWindow = hidden ? SW_HIDE : modoJanela;
    // A console program started hidden gets a console without a window
    // rather than a visible one of its own.
    if (hidden) r.creationFlags |= CREATE_NO_WINDOW;
    return r;
}

// The NUL device, inheritable, for the standard streams of hidden programs.
Handle nulDevice(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

// An inbound pipe whose reading end is overlapped (so one thread can wait on
// both output streams and on the clock) and whose writing end the child
// inherits. Anonymous pipes cannot be overlapped, hence a named one.
struct Pipe {
    Handle read, write;
};

Expected<Pipe> outputPipe() {
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\tavo-updater-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter) + L"-" + std::to_wstring(::GetTickCount64());
    Pipe p;
    p.read = Handle(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                       64 * 1024, 0, nullptr));
    if (!p.read) return unexpected("pipe: " + windowsErrorText(::GetLastError()));
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    p.write = Handle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!p.write) return unexpected("pipe: " + windowsErrorText(::GetLastError()));
    return p;
}

// One output stream being read: a read is always outstanding until the
// stream ends.
class StreamReader {
public:
    StreamReader(HANDLE pipe, std::string& sink) : pipe_(pipe), sink_(sink), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        ov_.hEvent = event_.get();
    }
    ~StreamReader() { cancel(); }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    bool open() const { return open_; }
    HANDLE event() const { return event_.get(); }

    // Issues the next read; data already there is taken at once.
    void start() {
        while (open_ && !pending_) {
            ::ResetEvent(event_.get());
            DWORD got = 0;
            if (::ReadFile(pipe_, buffer_, sizeof buffer_, &got, &ov_)) {
                // finished at once; the result is taken through the overlapped
                // structure, which also holds it
                if (!::GetOverlappedResult(pipe_, &ov_, &got, FALSE)) {
                    open_ = false;
                    return;
                }
                sink_.append(buffer_, got);
                continue;
            }
            if (::GetLastError() == ERROR_IO_PENDING)
                pending_ = true;
            else
                open_ = false;  // ERROR_BROKEN_PIPE: every writer has gone
        }
    }

    // Called when event() is signalled.
    void complete() {
        if (!pending_) return;
        DWORD got = 0;
        pending_ = false;
        if (!::GetOverlappedResult(pipe_, &ov_, &got, FALSE)) {
            open_ = false;
            return;
        }
        sink_.append(buffer_, got);
        start();
    }

    // Stops an outstanding read and waits until the system lets go of the buffer.
    void cancel() {
        if (!pending_) return;
        ::CancelIoEx(pipe_, &ov_);
        DWORD got = 0;
        if (::GetOverlappedResult(pipe_, &ov_, &got, TRUE)) sink_.append(buffer_, got);
        pending_ = false;
        open_ = false;
    }

private:
    HANDLE pipe_;
    std::string& sink_;
    Handle event_;
    OVERLAPPED ov_{};
    char buffer_[16 * 1024];
    bool open_ = true;
    bool pending_ = false;
};

void endTree(const Launched& child, HANDLE job) {
    if (child.inJob)
        ::TerminateJobObject(job, 1);
    else
        ::TerminateProcess(child.process.get(), 1);
}

// Resolves a program named without a folder the way posix_spawnp would: on PATH.
std::string resolveProgram(const std::string& program) {
    if (program.find_first_of("\\/:") != std::string::npos) return program;
    const std::string found = findOnPath(program);
    return found.empty() ? program : found;
}

}  // namespace

namespace win {

std::string systemProgram(const std::string& name) {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return name;
    return withTrailingSeparator(utf8(std::wstring_view(folder, n)), '\\') + name;
}

Expected<CapturedRun> runCapturedLine(const std::string& application, const std::string& commandLine,
                                      std::chrono::milliseconds timeout) {
    auto out = outputPipe();
    if (!out) return unexpected(out.error());
    auto err = outputPipe();
    if (!err) return unexpected(err.error());
    Handle input = nulDevice(GENERIC_READ);
    if (!input) return unexpected("NUL: " + windowsErrorText(::GetLastError()));
    Handle job(::CreateJobObjectW(nullptr, nullptr));

    LaunchRequest r;
    r.application = application;
    r.commandLine = commandLine;
    r.creationFlags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    r.stdIn = input.get();
    r.stdOut = out->write.get();
    r.stdErr = err->write.get();
    r.job = job.get();
    auto child = launch(r);
    if (!child) return unexpected(child.error());
    // Only the child holds the writing ends now: the streams end when it
    // (and whatever it started) has closed them.
    out->write.reset();
    err->write.reset();
    input.reset();

    CapturedRun result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&deadline]() {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return ms.count() > 0 ? static_cast<DWORD>(std::min<long long>(ms.count(), 0x7FFFFFFF)) : DWORD{0};
    };
    {
        StreamReader readers[2] = {{out->read.get(), result.out}, {err->read.get(), result.err}};
        for (auto& reader : readers) reader.start();
        while (readers[0].open() || readers[1].open()) {
            HANDLE events[2];
            StreamReader* owners[2];
            DWORD count = 0;
            for (auto& reader : readers) {
                if (!reader.open()) continue;
                events[count] = reader.event();
                owners[count++] = &reader;
            }
            const DWORD wait = ::WaitForMultipleObjects(count, events, FALSE, left());
            if (wait >= WAIT_OBJECT_0 && wait < WAIT_OBJECT_0 + count) {
                owners[wait - WAIT_OBJECT_0]->complete();
            } else {
                result.timedOut = true;
                endTree(*child, job.get());
                break;  // the readers cancel what is outstanding as they go
            }
        }
    }
    if (!result.timedOut && ::WaitForSingleObject(child->process.get(), left()) != WAIT_OBJECT_0) {
        result.timedOut = true;
        endTree(*child, job.get());
    }
    ::WaitForSingleObject(child->process.get(), 10000);
    result.exitCode = exitCodeOf(child->process.get());
    return result;
}

}  // namespace win

Expected<std::vector<std::string>> argumentosDeInicio(const std::string& programa, std::string_view parametros,
                                                      const std::string& /*windowsLauncher: programs run natively*/) {
    auto start = startLine(programa, parametros);
    if (!start) return unexpected(start.error());
    std::vector<std::string> args = splitWindowsCommandLine(start->commandLine);
    if (isBatchFile(programa)) {
        // cmd.exe takes the rest of its line whole, not split.
        return std::vector<std::string>{start->application, "/d", "/s", "/c", linhaDeComando(programa, parametros)};
    }
    if (args.empty()) args.push_back(programa);
    args.front() = programa;
    return args;
}

bool canStart(const std::string& programa, const std::string& windowsLauncher) {
    return argumentosDeInicio(programa, "", windowsLauncher).has_value();
}

void reapExitedChildren() {
    // A Windows process leaves nothing behind once its handles are closed,
    // and executaPrograma closes them at once.
}

bool executaPrograma(const std::string& programa, const std::string& parametros, std::uint16_t modoJanela, bool oculto,
                     bool aguardar, bool /*aguardarNovamente: a second wait returns at once*/,
                     const std::string& /*windowsLauncher*/) {
    const bool hidden = oculto || modoJanela == kSwHide;
    auto start = startLine(programa, parametros);
    if (!start) return false;
    LaunchRequest r = requestFor(*start, programa, modoJanela, hidden);
    Handle nul;
    if (oculto) {
        nul = nulDevice(GENERIC_READ | GENERIC_WRITE);
        if (!nul) return false;
        r.stdIn = r.stdOut = r.stdErr = nul.get();
    }
    auto child = launch(r);
    if (!child) return false;
    if (aguardar) ::WaitForSingleObject(child->process.get(), INFINITE);
    return true;
}

ProgramRun executaProgramaAte(const std::string& programa, const std::string& parametros, std::uint16_t modoJanela,
                              bool oculto, std::chrono::milliseconds limite, const std::string& /*windowsLauncher*/) {
    ProgramRun run;
    if (!isFile(programa)) {
        run.why = "arquivo não encontrado";
        return run;
    }
    auto start = startLine(programa, parametros);
    if (!start) {
        run.why = start.error().message;
        return run;
    }
    LaunchRequest r = requestFor(*start, programa, modoJanela, oculto || modoJanela == kSwHide);
    Handle nul;
    if (oculto) {
        nul = nulDevice(GENERIC_READ | GENERIC_WRITE);
        if (!nul) {
            run.why = windowsErrorText(::GetLastError());
            return run;
        }
        r.stdIn = r.stdOut = r.stdErr = nul.get();
    }
    auto child = launch(r);
    if (!child) {
        run.why = child.error().message;
        return run;
    }
    const auto ms = std::max<long long>(0, std::min<long long>(limite.count(), 0x7FFFFFFF));
    if (::WaitForSingleObject(child->process.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
        // Closing our handle leaves it running; nothing is left to collect.
        run.outcome = ProgramOutcome::StillRunning;
        return run;
    }
    run.outcome = ProgramOutcome::Ended;
    run.exitCode = exitCodeOf(child->process.get());
    return run;
}

namespace {

// The long form of a path with "\" separators, for comparing with the image
// names the system reports (a caller may hold an 8.3 name or "/" separators).
std::wstring comparablePath(const std::string& path) {
    std::wstring w = wide(replaceAll(path, "/", "\\"));
    const DWORD n = ::GetLongPathNameW(w.c_str(), nullptr, 0);
    if (n == 0) return w;
    std::wstring longer(n, L'\0');
    const DWORD got = ::GetLongPathNameW(w.c_str(), longer.data(), n);
    if (got == 0 || got >= n) return w;
    longer.resize(got);
    return longer;
}

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring_view fileNamePart(std::wstring_view path) {
    const auto sep = path.find_last_of(L"\\/");
    return sep == std::wstring_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

bool encerraProcesso(const std::string& nome) {
    const bool byPath = nome != extractFileName(nome);
    const std::wstring wanted = byPath ? comparablePath(nome) : wide(nome);
    std::vector<DWORD> pids(1024);
    DWORD bytes = 0;
    for (;;) {
        if (!::EnumProcesses(pids.data(), static_cast<DWORD>(pids.size() * sizeof(DWORD)), &bytes)) return false;
        if (bytes < pids.size() * sizeof(DWORD)) break;
        pids.resize(pids.size() * 2);  // the list may have been cut short
    }
    pids.resize(bytes / sizeof(DWORD));
    const DWORD self = ::GetCurrentProcessId();
    bool ended = false;
    for (DWORD pid : pids) {
        if (pid == 0 || pid == self) continue;
        Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid));
        if (!process) continue;  // the system's own, another user's, or gone already
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) continue;
        image.resize(size);
        const bool match = byPath ? sameNameIgnoringCase(image, wanted) : sameNameIgnoringCase(fileNamePart(image), wanted);
        if (match && ::TerminateProcess(process.get(), 1)) ended = true;
    }
    return ended;
}

Expected<CapturedRun> runCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    if (argv.empty()) return unexpected("nenhum programa a executar");
    std::vector<std::string> line = argv;
    line.front() = resolveProgram(argv.front());
    return win::runCapturedLine(line.front(), joinWindowsCommandLine(line), timeout);
}

}  // namespace tavo
