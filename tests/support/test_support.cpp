/*
 * Gives tests reproducible byte patterns, temporary folders that delete themselves, whole-file
 * read and write helpers, a map-backed environment lookup, and the source and build paths fixed at
 * compile time.
 */
#include "support/test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tavo::test {

std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    // Each byte is the low byte of a xorshift state started from the constant and seed, so equal
    // arguments always give equal bytes.
    std::uint32_t x = 2463534242u ^ seed;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp on Windows: a random name, created only if it was not there.
    std::random_device rd;
    // create_directory returns false when the name already exists, so a clash just draws another
    // name, up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir = std::filesystem::temp_directory_path() / ("tavo-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(dir)) {
            path_ = dir.string() + "/";
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // The trailing slash lets callers append file names directly.
    path_ = tmpl + "/";
#endif
}

TempDir::~TempDir() {
    // Any value of the variable keeps the folder for inspection.
    if (std::getenv("TAVO_KEEP_TEST_DIRS")) return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFileOrEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

EnvLookup environmentFrom(const std::map<std::string, std::string>& vars) {
    // Captures vars by reference, so the map must outlive the returned lookup.
    return [&vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

std::string sourceDir() { return TAVO_SOURCE_DIR; }
std::string binaryDir() { return TAVO_BINARY_DIR; }

}  // namespace tavo::test
