#pragma once
// Typed values for statement parameters and result columns. Text is UTF-8
// inside the program; the connection converts it at the wire.
#include <cstdint>
#include <string>
#include <vector>

#include "base/datetime.hpp"

namespace tavo::fb {

enum class ValueKind { Null, Integer, Double, Text, Date, Time, Timestamp, Blob };

struct Value {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;
    double number = 0;
    std::string bytes;  // Text (UTF-8) or Blob (raw bytes; a text blob is UTF-8)
    DateTime dateTime;  // Date, Time, Timestamp (only the relevant fields)

    static Value null() { return {}; }
    static Value ofInt(std::int64_t v) { Value x; x.kind = ValueKind::Integer; x.integer = v; return x; }
    static Value ofDouble(double v) { Value x; x.kind = ValueKind::Double; x.number = v; return x; }
    static Value ofText(std::string v) { Value x; x.kind = ValueKind::Text; x.bytes = std::move(v); return x; }
    static Value ofBlob(std::string v) { Value x; x.kind = ValueKind::Blob; x.bytes = std::move(v); return x; }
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
