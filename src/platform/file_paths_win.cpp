#include <windows.h>

#include "platform/file_paths.hpp"
#include "platform/win_text.hpp"

namespace tavo {

// The 8.3 form that installers and old tools accept without quoting; empty
// when the path does not exist or the volume keeps no short names.
std::string caminhoCurto(const std::string& caminho) {
    if (caminho.empty()) return {};
    const std::wstring path = win::wide(caminho);
    const DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring shortPath(n, L'\0');
    const DWORD got = GetShortPathNameW(path.c_str(), shortPath.data(), n);
    if (got == 0 || got >= n) return {};
    shortPath.resize(got);
    return win::utf8(shortPath);
}

}  // namespace tavo
