#pragma once
// Folder texts as the suite writes them, and the short form of a path.
#include <string>
#include <string_view>

namespace tavo {

// `caminho` trimmed (every character up to space), ending with a separator: kept
// as it is when it already ends with "\" or "/", else "/" is added when it holds
// a "/" anywhere, else "\". An empty or blank text gives "\".
std::string incluiBarraFinal(std::string_view caminho);

// True for a network path of the form "\\host\share..." or "//host/share...".
bool ehCaminhoDeRede(std::string_view caminho);

// The short form of a path. Linux has no 8.3 names, so this is the path itself
// when it exists, and empty text when it does not. A network path
// ("\\host\share\..." or "//host/share/...") names a share, not a local file,
// and is given back unchanged: whether it can be reached is for NET USE to say.
// At most 260 characters, as the suite's tools expect; longer paths give "".
std::string caminhoCurto(const std::string& caminho);

// An absolute path on this host's own disks: "/..." on Linux, "X:\..." (or
// "X:/...") on Windows; not a share, not a server's "host:path".
bool ehCaminhoLocalAbsoluto(std::string_view caminho);
// A folder this host can create: a local absolute path, and on Windows also a
// share ("\\host\share\..."), which Linux reaches only through a mount.
bool ehPastaCriavelAqui(std::string_view caminho);

}  // namespace tavo
