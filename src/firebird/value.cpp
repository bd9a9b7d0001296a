/*
 * Holds the value types' out-of-line parts: a file-backed blob source that streams a file of fixed
 * size in pieces, Value's conversion to display text, and lookup of a result column by name.
 * FileBlobSource::open checks the file and takes its size before the object exists, so every read
 * can be measured against that size.
 */
#include "firebird/value.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/files.hpp"
#include "platform/os_basics.hpp"
#include "base/text.hpp"

namespace tavo::fb {

std::shared_ptr<FileBlobSource> FileBlobSource::open(const std::string& path, std::string& error) {
    // errno is cleared first so that a failure that sets no errno is reported as ENOENT instead of
    // an older error.
    errno = 0;
    std::FILE* f = os::openFile(path, "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
        return nullptr;
    }
    std::error_code ec;
    // The size is read once here; a failure closes the already opened file before returning.
    const auto size = std::filesystem::file_size(pathOf(path), ec);
    if (ec) {
        std::fclose(f);
        error = path + ": " + ec.message();
        return nullptr;
    }
    // The constructor is private, so the object is built with new inside this static member.
    return std::shared_ptr<FileBlobSource>(new FileBlobSource(f, path, size));
}

FileBlobSource::FileBlobSource(std::FILE* file, std::string path, std::uint64_t size)
    : file_(file), path_(std::move(path)), size_(size) {}

FileBlobSource::~FileBlobSource() { std::fclose(file_); }

std::size_t FileBlobSource::read(char* buffer, std::size_t max) {
    // Never asks for more than what remains of the opened size: with size 10, done 8 and max 4096,
    // want is 2.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(max, size_ - done_));
    if (want == 0) return 0;
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, want, file_);
    // A short read is an error: either the stream reports one, or the file ended before the size
    // taken at open, meaning it shrank.
    if (got < want) {
        if (std::ferror(file_)) throw std::runtime_error(path_ + ": " + std::strerror(errno != 0 ? errno : EIO));
        throw std::runtime_error(path_ + ": o arquivo diminuiu enquanto era lido");
    }
    done_ += got;
    return got;
}

std::string Value::asText() const {
    char buf[64];
    const DateTime& d = dateTime;
    switch (kind) {
    case ValueKind::Null: return {};
    case ValueKind::Integer: return std::to_string(integer);
    case ValueKind::Boolean: return integer ? "True" : "False";
    // %.15g prints up to 15 significant digits without trailing zeros: 0.1 gives "0.1" and 2.0
    // gives "2".
    case ValueKind::Double: std::snprintf(buf, sizeof buf, "%.15g", number); return buf;
    case ValueKind::Text:
    // Text and Blob return their stored bytes as they are; a Blob fed from a source has no bytes
    // here and gives empty text.
    case ValueKind::Blob: return bytes;
    case ValueKind::Date: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year); return buf;
    case ValueKind::Time: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second); return buf;
    case ValueKind::Timestamp:
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                      d.second);
        return buf;
    }
    // Reached only by a kind outside the listed enumerators.
    return {};
}

int ResultTable::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Stored names are trimmed before the comparison but the requested name is not; the first
        // match wins.
        if (equalsIgnoreCaseAscii(trim(columns[i].name), name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace tavo::fb
