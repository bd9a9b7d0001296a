/*
 * Asks Windows itself for a file's fixed file version: first the size of the version data, then
 * the data into a buffer of that size, then the root block, whose two 32-bit halves give the four
 * 16-bit components.
 */
#include <windows.h>

#include <string>

#include "platform/pe_version.hpp"
#include "platform/win_text.hpp"

namespace tavo {

std::string versaoArquivoDoSistema(const std::string& arquivo) {
    const std::wstring path = win::wide(arquivo);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "0";
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "0";
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // A root block shorter than VS_FIXEDFILEINFO counts as no version.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info || length < sizeof *info)
        return "0";
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

}  // namespace tavo
