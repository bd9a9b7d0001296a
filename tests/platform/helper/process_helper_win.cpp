// The Windows counterpart of process_helper.cpp: a small program the process
// tests start. It reads its arguments with the C runtime's own rules (so a
// test sees what a real program would) and writes what it saw, in UTF-8, to
// "helper-out.txt" in its working folder, written whole by a rename:
// "pid=", "cwd=", then one "arg=" line per argument.
//   --wait-for FILE   first wait until FILE exists (at most 60 s)
//   --stay            then stay alive (at most 60 s) until ended
//   --echo            instead of the file, write the "arg=" lines to standard
//                     output and "err" to standard error
//   --bytes N         also write N bytes of "x" to standard output
//   --exit N          end with exit code N
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

void writeAll(HANDLE h, const std::string& text) {
    DWORD done = 0;
    for (std::size_t at = 0; at < text.size(); at += done)
        if (!::WriteFile(h, text.data() + at, static_cast<DWORD>(text.size() - at), &done, nullptr)) return;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    bool stay = false, echo = false;
    long bytes = 0;
    int exitCode = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--wait-for") == 0 && i + 1 < argc) {
            while (::GetFileAttributesW(argv[i + 1]) == INVALID_FILE_ATTRIBUTES && ::GetTickCount64() < deadline) ::Sleep(10);
        } else if (std::wcscmp(argv[i], L"--stay") == 0) {
            stay = true;
        } else if (std::wcscmp(argv[i], L"--echo") == 0) {
            echo = true;
        } else if (std::wcscmp(argv[i], L"--bytes") == 0 && i + 1 < argc) {
            bytes = std::wcstol(argv[i + 1], nullptr, 10);
        } else if (std::wcscmp(argv[i], L"--exit") == 0 && i + 1 < argc) {
            exitCode = static_cast<int>(std::wcstol(argv[i + 1], nullptr, 10));
        }
    }
    std::string args;
    for (int i = 0; i < argc; ++i) args += "arg=" + utf8(argv[i]) + "\n";
    if (echo) {
        writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), args + std::string(static_cast<std::size_t>(bytes), 'x'));
        writeAll(::GetStdHandle(STD_ERROR_HANDLE), "err\n");
        return exitCode;
    }
    wchar_t cwd[4096] = {};
    ::GetCurrentDirectoryW(4096, cwd);
    const std::string report = "pid=" + std::to_string(::GetCurrentProcessId()) + "\ncwd=" + utf8(cwd) + "\n" + args;
    const HANDLE f = ::CreateFileW(L"helper-out.txt.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 2;
    writeAll(f, report);
    ::CloseHandle(f);
    ::MoveFileExW(L"helper-out.txt.tmp", L"helper-out.txt", MOVEFILE_REPLACE_EXISTING);
    while (stay && ::GetTickCount64() < deadline) ::Sleep(20);
    return exitCode;
}
