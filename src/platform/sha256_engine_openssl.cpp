/*
 * Backs the SHA-256 engine with an OpenSSL EVP digest context kept in state_, created and
 * initialised in the constructor and freed in the destructor; if either step fails, the context is
 * freed and the constructor throws.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256_engine.hpp"

namespace tavo {
namespace {
EVP_MD_CTX* ctx(void* state) { return static_cast<EVP_MD_CTX*>(state); }
}  // namespace

Sha256Engine::Sha256Engine() : state_(EVP_MD_CTX_new()) {
    if (!state_ || EVP_DigestInit_ex(ctx(state_), EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx(state_));
        throw std::runtime_error("SHA-256 unavailable");
    }
}

Sha256Engine::~Sha256Engine() { EVP_MD_CTX_free(ctx(state_)); }

void Sha256Engine::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx(state_), data, size); }

Sha256Engine::Digest Sha256Engine::finish() {
    Digest md{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx(state_), md.data(), &n);
    // Re-initialising here lets the next update begin a new message without a separate restart
    // call.
    restart();
    return md;
}

void Sha256Engine::restart() { EVP_DigestInit_ex(ctx(state_), EVP_sha256(), nullptr); }

std::string Sha256Engine::libraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }

}  // namespace tavo
