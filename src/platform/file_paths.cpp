/*
 * Path-text checks for the suite: a trailing separator that follows the separators the path
 * already uses, and tests for network shares and local absolute paths, which ehPastaCriavelAqui
 * combines to decide whether a folder can be created from this host.
 */
#include "platform/file_paths.hpp"

#include <cctype>

#include "base/text.hpp"

namespace tavo {

std::string incluiBarraFinal(std::string_view caminho) {
    std::string t = trim(caminho);
    if (!t.empty() && (t.back() == '\\' || t.back() == '/')) return t;
    // Example: "a/b" becomes "a/b/", while "C:\dir" has no '/' and becomes "C:\dir\".
    t += t.find('/') != std::string::npos ? '/' : '\\';
    return t;
}

bool ehCaminhoDeRede(std::string_view caminho) {
    if (caminho.size() < 3) return false;
    const char sep = caminho[0];
    // Both leading separators must be the same character, so "\/host" is not a share.
    if ((sep != '\\' && sep != '/') || caminho[1] != sep) return false;
    // a host name must follow the two separators
    return caminho[2] != '\\' && caminho[2] != '/';
}

bool ehCaminhoLocalAbsoluto(std::string_view caminho) {
#ifdef _WIN32
    return caminho.size() >= 3 && std::isalpha(static_cast<unsigned char>(caminho[0])) && caminho[1] == ':' &&
           (caminho[2] == '\\' || caminho[2] == '/');
#else
    // "/" alone and anything starting with "//" are refused; ehCaminhoDeRede takes the "//host"
    // form as a share.
    return caminho.size() > 1 && caminho[0] == '/' && caminho[1] != '/';
#endif
}

bool ehPastaCriavelAqui(std::string_view caminho) {
#ifdef _WIN32
    return ehCaminhoLocalAbsoluto(caminho) || ehCaminhoDeRede(caminho);
#else
    return ehCaminhoLocalAbsoluto(caminho);
#endif
}

}  // namespace tavo
