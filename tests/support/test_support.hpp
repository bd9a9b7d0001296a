#pragma once
// Helpers shared by the tests: a per-test temporary folder and file helpers.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/service_config.hpp"

namespace tavo::test {

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes away (kept when TAVO_KEEP_TEST_DIRS is set).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder with a final "/".
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + std::string(name); }

private:
    std::string path_;
};

void writeFile(const std::string& path, std::string_view bytes);
// `size` bytes of a seeded pseudo-random pattern: two seeds give contents
// that differ everywhere, so a file spliced from two versions shows.
std::string pattern(std::size_t size, unsigned seed);
std::string readFileOrEmpty(const std::string& path);

// An environment made of `vars` (read live: later changes to the map show).
// The map must outlive the lookup.
EnvLookup environmentFrom(const std::map<std::string, std::string>& vars);

// The source tree and the build tree, for scripts and built programs.
std::string sourceDir();
std::string binaryDir();

}  // namespace tavo::test
