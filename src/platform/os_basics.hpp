#pragma once
// The few operating-system calls that the layers below the platform library
// need (base, firebird, host, transfer): a durable file write, local time,
// the month and day names of a locale, "is this a terminal" and a library
// loaded at run time. It depends on nothing, so base can link it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::os {

// Writes `bytes` to `path` and flushes them to the disk. With `exclusive`
// the file must not exist yet and a link in its place is refused (files that
// hold secrets); `mode` is the POSIX permission set (ignored on Windows,
// where the folder's rights apply). Returns "" on success, else the reason.
std::string writeNewFile(const std::string& path, std::string_view bytes, unsigned mode, bool exclusive);

// Renames `from` over `to`, replacing it at once. "" on success, else the reason.
std::string replaceFile(const std::string& from, const std::string& to);

// The reason for the last failed C library call (errno), as the system words it.
std::string lastErrorText();

// Local broken-down time of a moment given in seconds since 1970 (UTC).
std::optional<std::tm> localTime(std::int64_t secondsSinceEpoch);

struct LocaleTimeNames {
    std::array<std::string, 7> shortDays, longDays;  // Sunday first
    std::array<std::string, 12> shortMonths, longMonths;
};
// The names in the locale's own character set for a locale ("" is the system's own), or nothing when
// the system does not know that locale.
std::optional<LocaleTimeNames> localeTimeNames(const std::string& localeName);

bool isTerminal(std::FILE* stream);

// fopen for a UTF-8 path (on Windows the narrow C library calls would read it
// in the ANSI code page).
std::FILE* openFile(const std::string& path, const char* mode);
// freopen for a UTF-8 path, likewise.
std::FILE* reopenFile(const std::string& path, const char* mode, std::FILE* stream);

// A regular file read at any offset, without a shared file position.
class RandomAccessFile {
public:
    explicit RandomAccessFile(const std::string& path);
    ~RandomAccessFile();
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;

    // 0 when the file could not be opened or is not a regular file.
    std::uint64_t size() const { return size_; }
    // False unless all `count` bytes were read.
    bool readAt(std::uint64_t offset, void* out, std::size_t count) const;

private:
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

// A shared library loaded at run time and never unloaded: clients such as
// Firebird's keep threads and global state that must outlive any caller.
class SharedLibrary {
public:
    // Loads the library; on failure the result is empty and `why` says why.
    static SharedLibrary load(const std::string& path, std::string& why);
    explicit operator bool() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace tavo::os
