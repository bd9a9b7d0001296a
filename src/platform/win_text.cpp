/*
 * Converts between UTF-8 and UTF-16 with the Win32 code page functions, and turns a Win32 error
 * code into UTF-8 text. Each conversion first measures the output with a null buffer, then fills a
 * string of exactly that size; empty, oversized or unconvertible input yields an empty string.
 */
#include "platform/win_text.hpp"

#include <windows.h>

#include <climits>

namespace tavo::win {

std::wstring wide(std::string_view utf8) {
    // The Win32 length parameters are int, so input longer than INT_MAX is refused rather than cut
    // short.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string windowsErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through buffer,
    // which is why the pointer's address is passed and LocalFree releases it afterwards.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) ::LocalFree(buffer);
    // The system ends its messages with a line break or a blank (and a period
    // we keep); MAX_WIDTH_MASK has already joined the lines.
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n' || text.back() == L'\t'))
        text.pop_back();
    // A code the system has no wording for, or one whose text was only blanks, is shown by its
    // number.
    if (text.empty()) return "erro " + std::to_string(code);
    return utf8(text);
}

}  // namespace tavo::win
