#include "transfer/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

namespace tavo {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Impl() {
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()); }

void Sha256::reset() { EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr); }

bool Sha256::updateFromFile(const std::string& path, std::int64_t bytes) {
    std::ifstream in(path, std::ios::binary);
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
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(impl_->ctx, md.data(), &n);
    reset();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned int i = 0; i < n; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 0xF];
    }
    return out;
}

Expected<std::string> sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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

std::string cryptoLibraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }

}  // namespace tavo
