#pragma once
// A temporary folder for the Windows platform tests. Paths are UTF-8 strings
// as everywhere in the service, and go through std::filesystem as UTF-8 (the
// narrow std::filesystem calls of the Windows runtime read the ANSI code page,
// which would mangle the accented names these tests use on purpose).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tavo::test {

inline std::filesystem::path u8path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string u8string(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

class WinTempDir {
public:
    WinTempDir() {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto p = std::filesystem::temp_directory_path() / ("tavo-test-" + std::to_string(rd()));
            if (std::filesystem::create_directory(p)) {
                path_ = u8string(p) + "\\";
                return;
            }
        }
        throw std::runtime_error("no temporary folder");
    }
    ~WinTempDir() {
        std::error_code ec;
        // a program ended a moment ago may still hold its folder briefly
        for (int i = 0; i < 50 && std::filesystem::exists(u8path(path_), ec); ++i) {
            std::filesystem::remove_all(u8path(path_), ec);
            if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    WinTempDir(const WinTempDir&) = delete;
    WinTempDir& operator=(const WinTempDir&) = delete;
    // The folder with a final "\".
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + std::string(name); }

private:
    std::string path_;
};

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(u8path(path).parent_path());
    std::ofstream out(u8path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tavo::test
