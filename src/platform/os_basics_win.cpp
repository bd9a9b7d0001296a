/*
 * Windows forms of the same calls over the wide-character API. UTF-8 paths are widened before each
 * call, failures are worded by windowsErrorText, and stdio streams are built on Win32 handles
 * where the C library lacks an option. RandomAccessFile keeps a HANDLE in its integer field, with
 * -1 meaning none. SharedLibrary leaves its module loaded for the life of the process.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/os_basics.hpp"
#include "platform/win_text.hpp"

namespace tavo::os {

std::string lastErrorText() { return std::strerror(errno); }

// Share mode 0 keeps other opens out until the handle is closed. Without `exclusive`,
// CREATE_ALWAYS empties any existing file.
std::string writeNewFile(const std::string& path, std::string_view bytes, unsigned /*mode*/, bool exclusive) {
    // FILE_FLAG_OPEN_REPARSE_POINT is not wanted: CREATE_NEW already fails
    // when anything, a link included, sits at the path.
    HANDLE h = CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, exclusive ? CREATE_NEW : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win::windowsErrorText(GetLastError());
    std::size_t done = 0;
    DWORD err = 0;
    while (done < bytes.size() && err == 0) {
        // WriteFile takes a DWORD count, so large buffers go out in slices of at most 1 GiB (1u <<
        // 30). A 3 GiB buffer takes three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) err = GetLastError();
        done += written;
    }
    // FlushFileBuffers puts the data on disk, as fsync does in the POSIX form.
    if (err == 0 && !FlushFileBuffers(h)) err = GetLastError();
    if (!CloseHandle(h) && err == 0) err = GetLastError();
    if (err != 0) {
        // The partial file is deleted on any failure. The path is widened again because the first
        // wide copy was a temporary.
        DeleteFileW(win::wide(path).c_str());
        return win::windowsErrorText(err);
    }
    return {};
}

std::string replaceFile(const std::string& from, const std::string& to) {
    // REPLACE_EXISTING lets the move overwrite `to`; WRITE_THROUGH makes the call return only
    // after the move is flushed to disk.
    if (MoveFileExW(win::wide(from).c_str(), win::wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return win::windowsErrorText(GetLastError());
}

std::optional<std::tm> localTime(std::int64_t secondsSinceEpoch) {
    const __time64_t t = static_cast<__time64_t>(secondsSinceEpoch);
    std::tm out{};
    if (_localtime64_s(&out, &t) != 0) return std::nullopt;
    return out;
}

namespace {

// "pt_BR.UTF-8" or "pt_BR" (POSIX form) becomes "pt-BR"; "" is the user's own.
std::wstring windowsLocaleName(const std::string& localeName) {
    // The name is cut at the first '.' or '@', so "de_DE@euro" becomes "de_DE" and then "de-DE".
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    for (char& c : name)
        if (c == '_') c = '-';
    return win::wide(name);
}

std::string localeText(const wchar_t* locale, LCTYPE what) {
    wchar_t buffer[128];
    // GetLocaleInfoEx counts the terminating zero, so n - 1 characters are text. Both 0 (a
    // failure, or a name too long for 128 units) and 1 (an empty name) give "".
    const int n = GetLocaleInfoEx(locale, what, buffer, 128);
    return n > 1 ? win::utf8(std::wstring_view(buffer, static_cast<std::size_t>(n - 1))) : std::string();
}

}  // namespace

std::optional<LocaleTimeNames> localeTimeNames(const std::string& localeName) {
    const std::wstring name = windowsLocaleName(localeName);
    // An empty name selects the user's default locale, which needs no validity check.
    const wchar_t* locale = name.empty() ? LOCALE_NAME_USER_DEFAULT : name.c_str();
    if (!name.empty() && !IsValidLocaleName(locale)) return std::nullopt;
    LocaleTimeNames names;
    // Windows counts the days from Monday (SDAYNAME1); the program from Sunday.
    for (std::size_t i = 0; i < 7; ++i) {
        // Example: i = 0 (Sunday) gives (0 + 6) % 7 = 6, the seventh Windows day name, and i = 1
        // (Monday) gives 0.
        const LCTYPE index = static_cast<LCTYPE>((i + 6) % 7);
        names.shortDays[i] = localeText(locale, LOCALE_SABBREVDAYNAME1 + index);
        names.longDays[i] = localeText(locale, LOCALE_SDAYNAME1 + index);
    }
    for (std::size_t i = 0; i < 12; ++i) {
        names.shortMonths[i] = localeText(locale, static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + i));
        names.longMonths[i] = localeText(locale, static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + i));
    }
    return names;
}

bool isTerminal(std::FILE* stream) {
    if (!stream) return false;
    // The C library descriptor is mapped to its OS handle. A console is a character device that
    // also answers GetConsoleMode, so other character devices are not counted as terminals.
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

std::FILE* openFile(const std::string& path, const char* mode) {
    std::string m(mode);
    const auto x = m.find('x');
    // Without "x", the mode string is widened and passed to _wfopen unchanged.
    if (x == std::string::npos) return _wfopen(win::wide(path).c_str(), win::wide(m).c_str());
    // The C library here knows no "x" (create, never open what exists):
    // CREATE_NEW gives it, the stream is then made on the new handle.
    m.erase(x, 1);
    HANDLE h = CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // errno is set to EEXIST, as a C library "x" open would set it, when the path exists; any
        // other failure is reported as EACCES.
        errno = GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    // Once this succeeds the descriptor owns the handle, so cleanup from here on goes through
    // _close and not CloseHandle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    // The stream takes over fd. If it cannot be made, closing fd also closes the handle.
    std::FILE* f = _fdopen(fd, m.c_str());
    if (!f) _close(fd);
    return f;
}

std::FILE* reopenFile(const std::string& path, const char* mode, std::FILE* stream) {
    return _wfreopen(win::wide(path).c_str(), win::wide(mode).c_str(), stream);
}

RandomAccessFile::RandomAccessFile(const std::string& path) {
    // Sharing read, write and delete lets other processes keep using the file while it is read.
    HANDLE h = CreateFileW(win::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    LARGE_INTEGER size{};
    // The size stays 0 for anything but a disk file, so pipes and devices fail every non-empty
    // read.
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
}

RandomAccessFile::~RandomAccessFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool RandomAccessFile::readAt(std::uint64_t offset, void* out, std::size_t count) const {
    // This is the same wrap-free bound check as in the POSIX form, against the size taken at open.
    if (handle_ == -1 || offset > size_ || count > size_ - offset) return false;
    auto* p = static_cast<char*>(out);
    while (count > 0) {
        OVERLAPPED at{};
        // Each read carries its own offset in the OVERLAPPED block, split into low and high 32
        // bits, so no shared file position is involved.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // Reads are sliced to at most 1 GiB, since ReadFile takes a DWORD count.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), p, chunk, &got, &at) || got == 0) return false;
        p += got;
        offset += got;
        count -= got;
    }
    return true;
}

SharedLibrary SharedLibrary::load(const std::string& path, std::string& why) {
    SharedLibrary lib;
    // The library's own folder is searched for what it loads in turn
    // (fbclient.dll brings its ICU and plug-ins beside it).
    lib.handle_ = LoadLibraryExW(win::wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib.handle_) why = win::windowsErrorText(GetLastError());
    return lib;
}

void* SharedLibrary::symbol(const char* name) const {
    // GetProcAddress gives a function pointer; it is cast to void* so the signature matches the
    // POSIX form.
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

}  // namespace tavo::os
