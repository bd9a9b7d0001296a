#pragma once
// Typed values for statement parameters and result columns. Text is UTF-8
// inside the program; the connection converts it at the wire.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.hpp"

namespace tavo::fb {

// Boolean is for parameters only: a BOOLEAN column reads back as Integer (0 or 1).
enum class ValueKind { Null, Integer, Double, Text, Date, Time, Timestamp, Blob, Boolean };

// Feeds a blob parameter piece by piece, so that a large file is never held
// whole in memory. A source is read once: the statement that binds it
// consumes it.
class BlobSource {
public:
    virtual ~BlobSource() = default;
    // Copies up to `max` bytes into `buffer` and returns how many; 0 at the
    // end. A failure throws std::runtime_error with its reason, which the
    // statement then fails with.
    virtual std::size_t read(char* buffer, std::size_t max) = 0;
};

// The bytes of a file, read from disk as the blob is written. The size is
// taken when the file is opened: a file that shrinks meanwhile fails the
// read instead of storing a shorter copy, and bytes appended later are left
// out.
class FileBlobSource final : public BlobSource {
public:
    // Fails with the file system's message when the file cannot be opened.
    static std::shared_ptr<FileBlobSource> open(const std::string& path, std::string& error);
    ~FileBlobSource() override;
    FileBlobSource(const FileBlobSource&) = delete;
    FileBlobSource& operator=(const FileBlobSource&) = delete;
    std::size_t read(char* buffer, std::size_t max) override;
    std::uint64_t size() const { return size_; }

private:
    FileBlobSource(std::FILE* file, std::string path, std::uint64_t size);
    std::FILE* file_;
    std::string path_;
    std::uint64_t size_;
    std::uint64_t done_ = 0;
};

struct Value {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;
    double number = 0;
    std::string bytes;  // Text (UTF-8) or Blob (raw bytes; a text blob is UTF-8)
    // A Blob parameter whose bytes come from here instead of `bytes`; only
    // for a BLOB column.
    std::shared_ptr<BlobSource> source;
    DateTime dateTime;  // Date, Time, Timestamp (only the relevant fields)

    static Value null() { return {}; }
    static Value ofInt(std::int64_t v) { Value x; x.kind = ValueKind::Integer; x.integer = v; return x; }
    static Value ofBool(bool v) { Value x; x.kind = ValueKind::Boolean; x.integer = v ? 1 : 0; return x; }
    static Value ofDouble(double v) { Value x; x.kind = ValueKind::Double; x.number = v; return x; }
    static Value ofText(std::string v) { Value x; x.kind = ValueKind::Text; x.bytes = std::move(v); return x; }
    static Value ofBlob(std::string v) { Value x; x.kind = ValueKind::Blob; x.bytes = std::move(v); return x; }
    static Value ofBlobSource(std::shared_ptr<BlobSource> s) {
        Value x; x.kind = ValueKind::Blob; x.source = std::move(s); return x;
    }
    static Value ofDate(int y, int m, int d) {
        Value x; x.kind = ValueKind::Date; x.dateTime = DateTime{y, m, d, 0, 0, 0, 0}; return x;
    }
    static Value ofTime(int h, int n, int s, int ms = 0) {
        Value x; x.kind = ValueKind::Time; x.dateTime = DateTime{1899, 12, 30, h, n, s, ms}; return x;
    }
    static Value ofTimestamp(const DateTime& dt) { Value x; x.kind = ValueKind::Timestamp; x.dateTime = dt; return x; }

    bool isNull() const { return kind == ValueKind::Null; }
    // The value as text: numbers in plain decimal form ("." as separator),
    // dates as "DD/MM/YYYY", times as "HH:MM:SS", NULL as empty text.
    std::string asText() const;
    friend bool operator==(const Value&, const Value&) = default;
};

struct Column {
    std::string name;   // the alias when the query gives one
    std::string relation;
    ValueKind kind = ValueKind::Null;
    bool nullable = true;
};

// A whole result, read to the end.
struct ResultTable {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;

    // Index of the named column (case-insensitive), or -1.
    int columnIndex(std::string_view name) const;
    bool empty() const { return rows.empty(); }
};

}  // namespace tavo::fb
