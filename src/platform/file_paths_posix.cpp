/*
 * The POSIX short form: a path within the length limit that exists, or a network path given back
 * without any check.
 */
#include "platform/file_paths.hpp"

#include <sys/stat.h>

namespace tavo {

namespace {
constexpr std::size_t kMaxPath = 260;
}

std::string caminhoCurto(const std::string& caminho) {
    if (caminho.empty() || caminho.size() >= kMaxPath) return {};
    if (ehCaminhoDeRede(caminho)) return caminho;
    struct stat st {};
    if (::stat(caminho.c_str(), &st) != 0) return {};
    return caminho;
}

}  // namespace tavo
