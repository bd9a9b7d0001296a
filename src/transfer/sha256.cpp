/*
 * Wraps the platform SHA-256 engine into a hex-producing Sha256 and builds two file hashers on it.
 * GrowingFileSha256 runs a worker thread that reads the file behind the writer in blocks of up to
 * 1 MiB. written() raises the announced length and wakes the worker, which reads and hashes
 * without the lock, then advances hashed under the mutex. digest() waits for the worker to catch
 * up and returns the hex or an error, restart() drops pending work, and both reset the state for
 * the next file; sha256OfFile hashes a whole file in one pass.
 */
#include "transfer/sha256.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/files.hpp"
#include "platform/os_basics.hpp"
#include "platform/sha256_engine.hpp"

namespace tavo {

struct Sha256::Impl {
    Sha256Engine engine;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { impl_->engine.update(bytes.data(), bytes.size()); }

void Sha256::reset() { impl_->engine.restart(); }

std::string Sha256::hexDigest() {
    const Sha256Engine::Digest md = impl_->engine.finish();
    // Each byte becomes two lower-case digits, high nibble first: 0x3a gives "3a".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * md.size());
    for (std::size_t i = 0; i < md.size(); ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 0xF];
    }
    return out;
}

struct GrowingFileSha256::Impl {
    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    const std::string path;
    Sha256 sha;
    std::optional<os::RandomAccessFile> file;  // reopened as the file grows
    std::string buffer = std::string(kBlock, '\0');
    std::mutex mutex;
    std::condition_variable work, idle;
    // announced is atomic because announced() reads it without the mutex; the worker touches
    // buffer, sha and file outside the lock only while busy is set.
    std::atomic<std::int64_t> announced{0};
    std::int64_t hashed = 0;
    bool busy = false, failed = false, stop = false;
    std::thread worker;

    explicit Impl(std::string p) : path(std::move(p)) { worker = std::thread([this] { run(); }); }

    // stop is set under the lock so the worker cannot miss it between its check and its wait; a
    // block already being read is finished before join returns.
    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        work.notify_one();
        worker.join();
    }

    bool hasWork() const { return !failed && hashed < announced.load(); }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stop || hasWork(); });
            if (stop) return;
            // At most one block is taken per pass, and the lock is released during the read so
            // written() is not held up by disk I/O; busy tells restart and settle that the buffer
            // and sha are in use.
            const std::int64_t from = hashed;
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(announced.load() - from, static_cast<std::int64_t>(kBlock)));
            busy = true;
            lock.unlock();
            const bool ok = readAt(static_cast<std::uint64_t>(from), count);
            if (ok) sha.update(std::string_view(buffer.data(), count));
            lock.lock();
            busy = false;
            if (ok)
                hashed += static_cast<std::int64_t>(count);
            else
                failed = true;
            idle.notify_all();
        }
    }

    bool readAt(std::uint64_t from, std::size_t count) {
        // The file is reopened when it is not yet open or when its reported size is short of the
        // range to read, since the writer keeps extending it.
        if (!file || file->size() < from + count) file.emplace(path);
        return file->readAt(from, buffer.data(), count);
    }

    // Back to an empty digest of nothing read; the worker must be idle.
    void forget() {
        sha.reset();
        file.reset();
        announced.store(0);
        hashed = 0;
        failed = false;
    }

    // Waits until the worker has nothing left to do and is not running.
    void settle(std::unique_lock<std::mutex>& lock) {
        idle.wait(lock, [&] { return !busy && !hasWork(); });
    }
};

GrowingFileSha256::GrowingFileSha256(std::string path) : impl_(std::make_unique<Impl>(std::move(path))) {}

GrowingFileSha256::~GrowingFileSha256() = default;

void GrowingFileSha256::written(std::int64_t bytes) {
    {
        std::lock_guard lock(impl_->mutex);
        // Counts never move back: a smaller or equal count is ignored, so only restart and forget
        // lower announced.
        if (bytes <= impl_->announced.load()) return;
        impl_->announced.store(bytes);
    }
    impl_->work.notify_one();
}

std::int64_t GrowingFileSha256::announced() const { return impl_->announced.load(); }

void GrowingFileSha256::restart() {
    std::unique_lock lock(impl_->mutex);
    // What is still announced is no longer wanted: stop reading it.
    impl_->announced.store(impl_->hashed);
    // Waits only for the block in progress; the worker starts no other, since hashed now equals
    // announced.
    impl_->idle.wait(lock, [&] { return !impl_->busy; });
    impl_->forget();
}

Expected<std::string> GrowingFileSha256::digest(std::int64_t bytes) {
    written(bytes);
    std::unique_lock lock(impl_->mutex);
    impl_->settle(lock);
    // hashed must equal bytes exactly: if an earlier written() announced more than bytes, hashed
    // ends above it and the call returns an error.
    const bool complete = !impl_->failed && impl_->hashed == bytes;
    // The digest is taken even on failure so that hexDigest and forget reset the hasher either
    // way.
    std::string hex = impl_->sha.hexDigest();
    impl_->forget();
    if (!complete) return unexpected("cannot read " + impl_->path);
    return hex;
}

Expected<std::string> sha256OfFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) return unexpected("cannot read " + path);
    Sha256 sha;
    std::string buf(1 << 20, '\0');
    // Reads until a short read ends the loop; the last partial block still counts through gcount,
    // and only badbit, not eof or fail, is an error.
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
