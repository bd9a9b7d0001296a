#include <windows.h>

#include "platform/terminal_text.hpp"
#include "platform/win_text.hpp"

namespace tavo {

// A console shows its output code page (850 in a Portuguese cmd.exe): text is
// converted to it, with the closest character where it has none. Output that
// goes to a file or a pipe stays UTF-8.
std::string textoParaTerminal(std::string_view utf8) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return std::string(utf8);
    const UINT codePage = GetConsoleOutputCP();
    if (codePage == CP_UTF8 || codePage == 0) return std::string(utf8);
    const std::wstring text = win::wide(utf8);
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string(utf8);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace tavo
