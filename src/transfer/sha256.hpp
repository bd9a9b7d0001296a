#pragma once
// SHA-256 of bytes as they pass, and of a whole file, in lower-case hex (the
// form the catalogue's SHA256 column carries).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace tavo {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Forgets everything given so far.
    void reset();
    // Adds the first `bytes` bytes of a file; false when it cannot read them all.
    bool updateFromFile(const std::string& path, std::int64_t bytes);
    // The digest of everything given so far; the object starts over afterwards.
    std::string hexDigest();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The digest of a file's bytes; an error when it cannot be read.
Expected<std::string> sha256OfFile(const std::string& path);

// The crypto library's name and version as it reports itself at run time.
std::string cryptoLibraryVersion();

// True for 64 hexadecimal digits (either letter case).
bool isSha256Hex(std::string_view text);

}  // namespace tavo
