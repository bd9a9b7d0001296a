#pragma once
// The SHA-256 primitive of the system's crypto facility: OpenSSL's libcrypto
// on Linux, CNG (bcrypt.dll) on Windows. Both use the CPU's SHA instructions
// where it has them, which a portable implementation would not.
#include <array>
#include <cstddef>
#include <string>

namespace tavo {

class Sha256Engine {
public:
    using Digest = std::array<unsigned char, 32>;
    Sha256Engine();  // throws std::runtime_error when the facility is missing
    ~Sha256Engine();
    Sha256Engine(const Sha256Engine&) = delete;
    Sha256Engine& operator=(const Sha256Engine&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given since the start; the engine starts over.
    Digest finish();
    void restart();

    // The facility's name and version as it reports itself at run time.
    static std::string libraryVersion();

private:
    void* state_ = nullptr;
};

}  // namespace tavo
