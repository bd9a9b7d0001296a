#include "firebird/value.hpp"

#include <cstdio>

#include "base/text.hpp"

namespace tavo::fb {

std::string Value::asText() const {
    char buf[64];
    const DateTime& d = dateTime;
    switch (kind) {
    case ValueKind::Null: return {};
    case ValueKind::Integer: return std::to_string(integer);
    case ValueKind::Double: std::snprintf(buf, sizeof buf, "%.15g", number); return buf;
    case ValueKind::Text:
    case ValueKind::Blob: return bytes;
    case ValueKind::Date: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year); return buf;
    case ValueKind::Time: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second); return buf;
    case ValueKind::Timestamp:
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                      d.second);
        return buf;
    }
    return {};
}

int ResultTable::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (equalsIgnoreCaseAscii(trim(columns[i].name), name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace tavo::fb
