#pragma once
// Shared by the fuzz targets: the input as text, and a scratch folder that
// lives for the whole fuzzing process (a folder per input would cost more
// than most inputs take to parse).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tavo::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A private folder under TMPDIR, removed when the process ends normally.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* tag) {
        const auto base = std::filesystem::temp_directory_path() /
                          (std::string("tavo-fuzz-") + tag + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        path_ = base;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) std::abort();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

}  // namespace tavo::fuzz
