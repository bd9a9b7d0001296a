/*
 * Backs the SHA-256 engine with CNG: state_ points to a heap State holding an algorithm provider
 * and one reusable hash object, both opened in the constructor and released in the destructor.
 * Because the hash object is reusable, finish needs no reset of its own, and restart discards
 * pending input by finishing into a throwaway digest.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha256_engine.hpp"

namespace tavo {
namespace {

struct State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

State& state(void* p) { return *static_cast<State*>(p); }

void open(State& s) {
    // A reusable hash object starts over by itself after each BCryptFinishHash.
    if (BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG) != 0)
        throw std::runtime_error("SHA-256 unavailable");
}

}  // namespace

Sha256Engine::Sha256Engine() {
    auto* s = new State;
    if (BCryptOpenAlgorithmProvider(&s->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG) != 0) {
        delete s;
        throw std::runtime_error("SHA-256 unavailable");
    }
    try {
        open(*s);
    } catch (...) {
        BCryptCloseAlgorithmProvider(s->algorithm, 0);
        delete s;
        throw;
    }
    state_ = s;
}

Sha256Engine::~Sha256Engine() {
    State& s = state(state_);
    if (s.hash) BCryptDestroyHash(s.hash);
    if (s.algorithm) BCryptCloseAlgorithmProvider(s.algorithm, 0);
    delete &s;
}

void Sha256Engine::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        // BCryptHashData takes a ULONG length, so input is fed in pieces of at most 2^30 bytes; a
        // 3 GiB buffer takes three calls.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        BCryptHashData(state(state_).hash, bytes, chunk, 0);
        bytes += chunk;
        size -= chunk;
    }
}

Sha256Engine::Digest Sha256Engine::finish() {
    Digest md{};
    BCryptFinishHash(state(state_).hash, md.data(), static_cast<ULONG>(md.size()), 0);
    return md;
}

void Sha256Engine::restart() {
    State& s = state(state_);
    // Finishing drops whatever was given so far.
    Digest ignored{};
    BCryptFinishHash(s.hash, ignored.data(), static_cast<ULONG>(ignored.size()), 0);
}

std::string Sha256Engine::libraryVersion() { return "Windows CNG (bcrypt.dll) SHA-256"; }

}  // namespace tavo
