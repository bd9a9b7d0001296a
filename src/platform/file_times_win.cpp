/*
 * Windows form of the last-write time. The file's UTC time is read from its attributes and turned
 * into local time by the zone rules for that date, and a local time is turned back into UTC before
 * it is written. Unlike the POSIX form, reading does not open the file.
 */
#include <windows.h>

#include "platform/file_times.hpp"
#include "platform/win_text.hpp"

namespace tavo {

namespace {
std::string cannotOpen(const std::string& path, DWORD err) {
    return "Cannot open file \"" + path + "\". " + win::windowsErrorText(err);
}
}  // namespace

// Local time by the time-zone rules of the file's own date (as Explorer
// shows it), not by today's offset.
Expected<DateTime> horaLocalDeEscrita(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win::wide(path).c_str(), GetFileExInfoStandard, &data))
        return unexpected(cannotOpen(path, GetLastError()));
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return unexpected("the time of \"" + path + "\" cannot be read");
    return DateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, 0};
}

Expected<void> defineHoraLocalDeEscrita(const std::string& path, const DateTime& local) {
    SYSTEMTIME lt{};
    lt.wYear = static_cast<WORD>(local.year);
    lt.wMonth = static_cast<WORD>(local.month);
    lt.wDay = static_cast<WORD>(local.day);
    lt.wHour = static_cast<WORD>(local.hour);
    lt.wMinute = static_cast<WORD>(local.minute);
    lt.wSecond = static_cast<WORD>(local.second);
    SYSTEMTIME utc{};
    FILETIME ft{};
    // Both conversions must succeed; a local time that the zone rules cannot map, or fields
    // outside a valid date, give "not a valid local time".
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &lt, &utc) || !SystemTimeToFileTime(&utc, &ft))
        return unexpected("not a valid local time");
    // Only the right to write attributes is requested, and other readers and writers are allowed
    // in. Backup semantics let the same call open a folder.
    HANDLE h = CreateFileW(win::wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return unexpected("cannot set the time of \"" + path + "\": " + win::windowsErrorText(GetLastError()));
    // A null creation time leaves it as it was; the access and last-write times both take the new
    // value.
    const bool ok = SetFileTime(h, nullptr, &ft, &ft);
    // The error code is kept before CloseHandle, which can replace it.
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) return unexpected("cannot set the time of \"" + path + "\": " + win::windowsErrorText(err));
    return {};
}

}  // namespace tavo
