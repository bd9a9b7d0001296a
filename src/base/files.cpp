/*
 * Wraps std::filesystem and file streams so that each helper reports failure through a bool or an
 * Expected instead of throwing. Filesystem calls take an error_code, and their outcome is judged
 * by checking the disk again afterwards. Paths cross between UTF-8 strings and fs::path only
 * through pathOf and textOf. readTextFile builds on readFile, and writeFileAtomic relies on
 * os::writeNewFile and os::replaceFile, whose non-empty returned text is the reason for a failure.
 */
#include "base/files.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/encoding.hpp"
#include "platform/os_basics.hpp"

namespace fs = std::filesystem;

namespace tavo {

#ifdef _WIN32
// Copying into a u8string makes the library decode the bytes as UTF-8 rather than in the narrow
// code page.
fs::path pathOf(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string textOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
#else
fs::path pathOf(std::string_view utf8) { return fs::path(std::string(utf8)); }
std::string textOf(const fs::path& path) { return path.string(); }
#endif

bool fileExists(const std::string& path) {
    std::error_code ec;
    // The empty check comes first, so an empty path is false without touching the file system; an
    // error reported in ec also yields false.
    return !path.empty() && fs::is_regular_file(pathOf(path), ec);
}

bool directoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(pathOf(path), ec);
}

bool forceDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The error code is ignored: success is judged by whether the folder exists afterwards, so a
    // folder that was already there also gives true.
    fs::create_directories(pathOf(path), ec);
    return directoryExists(path);
}

bool createDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directory(pathOf(path), ec);
    return directoryExists(path);
}

Expected<std::string> readFile(const std::string& path) {
    // Checked before opening, so a folder gets a clear message instead of whatever opening it as a
    // stream would report.
    if (directoryExists(path)) return unexpected("Cannot read \"" + path + "\": it is a folder");
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) return unexpected("Cannot open file \"" + path + "\": " + std::strerror(errno));
    std::string data;
    // The size comes from seeking to the end; an empty file skips the read and returns an empty
    // string.
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size > 0) {
        data.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(data.data(), size);
    }
    if (in.bad()) return unexpected("Cannot read file \"" + path + "\"");
    return data;
}

Expected<std::string> readTextFile(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) return unexpected(bytes.error());
    return decodeText(*bytes);
}

Expected<void> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
    std::random_device rd;
    // A random suffix below 1000000 keeps the temporary file beside the target, e.g.
    // data.ini.tmp482913 next to data.ini.
    const std::string tmp = path + ".tmp" + std::to_string(rd() % 1000000);
    if (auto why = os::writeNewFile(tmp, bytes, mode, /*exclusive=*/false); !why.empty())
        return unexpected("Cannot write file \"" + path + "\": " + why);
    // When the replace fails, the temporary file is removed so no stray copy is left behind;
    // errors from that removal are ignored.
    if (auto why = os::replaceFile(tmp, path); !why.empty()) {
        std::error_code ec;
        std::filesystem::remove(pathOf(tmp), ec);
        return unexpected("Cannot replace file \"" + path + "\": " + why);
    }
    return {};
}

std::string extractFilePath(std::string_view path) {
    const auto pos = path.find_last_of("/\\");
    // Either separator counts, so "C:\a\b.txt" gives "C:\a\" and a bare "b.txt" gives "".
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string extractFileName(std::string_view path) {
    const auto pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string withTrailingSeparator(std::string_view path, char preferred) {
    std::string r(path);
    // A path already ending in either separator is returned unchanged. Otherwise a separator
    // already used in the path wins over preferred, with '/' checked first. For example,
    // "C:\dados" gets "\" even with the default '/', and an empty path gets preferred.
    if (!r.empty() && (r.back() == '/' || r.back() == '\\')) return r;
    char sep = preferred;
    if (r.find('/') != std::string::npos) sep = '/';
    else if (r.find('\\') != std::string::npos) sep = '\\';
    r += sep;
    return r;
}

}  // namespace tavo
