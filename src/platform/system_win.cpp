#include "platform/system.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace tavo {

using win::utf8;
using win::wide;

std::string executablePath() {
    // A path longer than MAX_PATH comes back cut short with the buffer full.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 65536) return {};
        path.resize(path.size() * 2);
    }
    // A long path may come back with the "\\?\" prefix; the project's paths never carry it.
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.rfind(L"\\\\?\\UNC\\", 0) != 0) path.erase(0, 4);
    return utf8(path);
}

namespace {

// A copy of one of the service's standard streams that a child may inherit,
// or nothing when the service has no such stream (as a service has none).
HANDLE inheritableStd(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

int runAndWait(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<std::string> args = argv;
    if (args.front().find_first_of("\\/:") == std::string::npos) {
        const std::string found = findOnPath(args.front());
        if (found.empty()) return -1;
        args.front() = found;
    }
    const std::wstring application = wide(args.front());
    std::wstring commandLine = wide(joinWindowsCommandLine(args));
    commandLine.push_back(L'\0');

    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE streams[3] = {inheritableStd(STD_INPUT_HANDLE), inheritableStd(STD_OUTPUT_HANDLE),
                         inheritableStd(STD_ERROR_HANDLE)};
    const bool redirect = std::all_of(std::begin(streams), std::end(streams), [](HANDLE h) { return h != nullptr; });
    if (redirect) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = streams[0];
        si.hStdOutput = streams[1];
        si.hStdError = streams[2];
    }
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, redirect ? TRUE : FALSE,
                                          0, nullptr, nullptr, &si, &pi);
    for (HANDLE h : streams)
        if (h) ::CloseHandle(h);
    if (!started) return -1;
    ::CloseHandle(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL got = ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    return got ? static_cast<int>(code) : -1;
}

std::string findOnPath(const std::string& program) {
    if (program.empty()) return {};
    const std::wstring name = wide(program);
    // ".exe" is tried only for a name without an extension of its own.
    const auto lastSep = program.find_last_of("\\/");
    const bool hasExtension = program.find('.', lastSep == std::string::npos ? 0 : lastSep + 1) != std::string::npos;
    const wchar_t* extension = hasExtension ? nullptr : L".exe";
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::SearchPathW(nullptr, name.c_str(), extension, static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (n == 0) return {};
        if (n < found.size()) {
            found.resize(n);
            break;
        }
        found.resize(n + 1);  // n is the size needed, terminator included
    }
    const DWORD attributes = ::GetFileAttributesW(found.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return utf8(found);
}

}  // namespace tavo
