#pragma once
// A temporary folder for the Windows platform tests. Paths are UTF-8 strings
// as everywhere in the service, and reach std::filesystem through pathOf() /
// textOf(), as in the service (the accented names here are on purpose).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/files.hpp"

namespace tavo::test {

class WinTempDir {
public:
    WinTempDir() {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto p = std::filesystem::temp_directory_path() / ("tavo-test-" + std::to_string(rd()));
            if (std::filesystem::create_directory(p)) {
                path_ = textOf(p) + "\\";
                return;
            }
        }
        throw std::runtime_error("no temporary folder");
    }
    ~WinTempDir() {
        std::error_code ec;
        // a program ended a moment ago may still hold its folder briefly
        for (int i = 0; i < 50 && std::filesystem::exists(pathOf(path_), ec); ++i) {
            std::filesystem::remove_all(pathOf(path_), ec);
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
    std::filesystem::create_directories(pathOf(path).parent_path());
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tavo::test
