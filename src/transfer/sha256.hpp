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
    // The digest of everything given so far; the object starts over afterwards.
    std::string hexDigest();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The SHA-256 of a file while it is being written, computed on a thread of
// its own that reads the file behind the writer. The writer's own work stays
// what it is without a digest, so on a fast link hashing overlaps the network
// instead of adding to a transfer's time; memory is one read buffer.
class GrowingFileSha256 {
public:
    explicit GrowingFileSha256(std::string path);
    ~GrowingFileSha256();
    GrowingFileSha256(const GrowingFileSha256&) = delete;
    GrowingFileSha256& operator=(const GrowingFileSha256&) = delete;

    // The file's first `bytes` bytes are written and flushed: they may be read.
    void written(std::int64_t bytes);
    // The largest count given to written() since the last restart.
    std::int64_t announced() const;
    // Forgets everything read so far: the file was cut short or made anew.
    // Call it before the file changes, not after.
    void restart();
    // The digest of the file's first `bytes` bytes, once they are all read;
    // an error when they could not be. The object starts over afterwards.
    Expected<std::string> digest(std::int64_t bytes);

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
