#include "transfer/sha256.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#include "base/files.hpp"
#include "platform/sha256_engine.hpp"

namespace tavo {

struct Sha256::Impl {
    Sha256Engine engine;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { impl_->engine.update(bytes.data(), bytes.size()); }

void Sha256::reset() { impl_->engine.restart(); }

bool Sha256::updateFromFile(const std::string& path, std::int64_t bytes) {
    std::ifstream in(pathOf(path), std::ios::binary);
    std::string buf(1 << 20, '\0');
    while (in && bytes > 0) {
        in.read(buf.data(), static_cast<std::streamsize>(std::min<std::int64_t>(bytes, static_cast<std::int64_t>(buf.size()))));
        const auto got = in.gcount();
        if (got <= 0) break;
        update(std::string_view(buf.data(), static_cast<std::size_t>(got)));
        bytes -= got;
    }
    return bytes == 0;
}

std::string Sha256::hexDigest() {
    const Sha256Engine::Digest md = impl_->engine.finish();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * md.size());
    for (std::size_t i = 0; i < md.size(); ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 0xF];
    }
    return out;
}

Expected<std::string> sha256OfFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) return unexpected("cannot read " + path);
    Sha256 sha;
    std::string buf(1 << 20, '\0');
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto got = in.gcount();
        if (got > 0) sha.update(std::string_view(buf.data(), static_cast<std::size_t>(got)));
    }
    if (in.bad()) return unexpected("cannot read " + path);
    return sha.hexDigest();
}

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string cryptoLibraryVersion() { return Sha256Engine::libraryVersion(); }

}  // namespace tavo
