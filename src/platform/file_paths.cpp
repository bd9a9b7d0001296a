#include "platform/file_paths.hpp"

#include "base/text.hpp"

namespace tavo {

std::string incluiBarraFinal(std::string_view caminho) {
    std::string t = trim(caminho);
    if (!t.empty() && (t.back() == '\\' || t.back() == '/')) return t;
    t += t.find('/') != std::string::npos ? '/' : '\\';
    return t;
}

bool ehCaminhoDeRede(std::string_view caminho) {
    if (caminho.size() < 3) return false;
    const char sep = caminho[0];
    if ((sep != '\\' && sep != '/') || caminho[1] != sep) return false;
    // a host name must follow the two separators
    return caminho[2] != '\\' && caminho[2] != '/';
}

}  // namespace tavo
