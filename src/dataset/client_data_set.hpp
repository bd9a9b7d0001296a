#pragma once
// An in-memory table loaded from a client-data-set XML data packet (the format
// the vendor's Windows tools write): typed columns from METADATA/FIELDS, one
// row per ROWDATA/ROW, a filter expression, ordering by one column, a cursor.
// The program only reads packets; it never writes one.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/datetime.hpp"
#include "base/expected.hpp"

namespace tavo {

// The XML reader's version (pugixml's, fixed when the program is built).
std::string xmlReaderVersion();

// Misuse of a loaded data set (an unknown column, reading with no current
// row): a programming error of the caller, so it is thrown.
class DataSetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldType {
    String,    // "string", "string.uni"
    Integer,   // "i1" .. "i8", "ui1" .. "ui8"
    Float,     // "r8"
    Fixed,     // "fixed", "fixedFMT" (BCD, read as a double)
    Boolean,   // "boolean"
    Date,      // "date"
    Time,      // "time"
    DateTime,  // "dateTime", "SQLdateTime"
    Blob,      // "bin.hex" (memos, graphics), kept as the raw attribute text
    Other,     // any other code: kept as raw text so a richer packet still loads
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Other;
    std::string typeCode;  // as written in the packet
    int width = 0;
};

// Null, text (String, Blob, Other), a whole number, a floating-point number
// (Float, Fixed), a Boolean, or a calendar value (Date, Time, DateTime; a time
// alone is on 30/12/1899).
using FieldValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime>;

// A column the caller requires, with its type code as a packet writes it.
struct RequiredField {
    std::string_view name;
    std::string_view typeCode;
};

class CompiledFilter;

class ClientDataSet {
public:
    ClientDataSet();
    ~ClientDataSet();
    ClientDataSet(ClientDataSet&&) noexcept;
    ClientDataSet& operator=(ClientDataSet&&) noexcept;

    // Reads a packet. The XML declaration's encoding is honoured; without one
    // the bytes are UTF-8 when valid, else Windows-1252. Every required column
    // must be present with its type, or the load fails naming the column.
    static Expected<ClientDataSet> loadFromFile(const std::string& path, const std::vector<RequiredField>& required = {});
    static Expected<ClientDataSet> loadFromBytes(std::string_view bytes, const std::vector<RequiredField>& required = {});

    const std::vector<FieldDef>& fields() const { return fields_; }
    std::optional<std::size_t> fieldIndex(std::string_view name) const;  // names ignore ASCII case

    // Filter expression: comparisons (= <> < > <= >=) of columns with quoted
    // texts, numbers or columns; a text ending in "*" after "=" or "<>" is a
    // prefix match; AND, OR, NOT, parentheses, IS [NOT] NULL. Text comparison is
    // case-sensitive; a comparison with a null value is false. A blank
    // expression lets every row through. A syntax error or an unknown column is
    // an error and leaves the previous filter in place.
    Expected<void> setFilter(std::string_view expression);
    const std::string& filter() const { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // Orders the rows ascending by one column (nulls first; texts as a person
    // sorts them: letter case only breaks ties); an empty name keeps the
    // packet's order. Returns an error for an unknown column.
    Expected<void> setIndexFieldName(std::string_view column);

    // Cursor over the visible rows (ordered, filtered when filtering is on).
    std::size_t recordCount() const { return visible_.size(); }
    bool isEmpty() const { return visible_.empty(); }
    void first() { cursor_ = 0; }
    void next() { if (cursor_ < visible_.size()) ++cursor_; }
    bool eof() const { return cursor_ >= visible_.size(); }
    // Moves to the first visible row whose column equals the value exactly
    // (texts case-sensitive); false and the cursor unchanged when none does.
    bool locate(std::string_view column, std::string_view value);

    // The current row's value. Throws DataSetError for an unknown column or
    // when there is no current row.
    const FieldValue& value(std::string_view column) const;
    bool isNull(std::string_view column) const;
    // Dates in the short date format, times in the long time format, date-times
    // as both (the time left out at midnight), numbers in general format with
    // the settings' decimal separator, Booleans "True"/"False"; null is "".
    std::string asText(std::string_view column, const FormatSettings& fs) const;
    // Day fraction (days since 30/12/1899); null reads as 0. Throws DataSetError
    // for a column that holds no date, time or number.
    double asDateTime(std::string_view column) const;

private:
    using Row = std::vector<FieldValue>;
    std::size_t requireField(std::string_view column) const;
    const Row& currentRow() const;
    void rebuildView();

    std::vector<FieldDef> fields_;
    std::vector<Row> rows_;
    std::vector<std::size_t> order_;    // rows_ indices in index order
    std::vector<std::size_t> visible_;  // order_ after the filter
    std::size_t cursor_ = 0;
    std::string filterText_;
    std::unique_ptr<CompiledFilter> filter_;
    bool filtered_ = false;
    static constexpr std::size_t kNoLocateColumn = static_cast<std::size_t>(-1);
    std::unordered_map<std::string, std::size_t> locateIndex_;  // text -> first visible position
    std::size_t locateColumn_ = kNoLocateColumn;

    friend class CompiledFilter;
};

// Text of a value as asText writes it (the number and date rules above).
std::string fieldValueText(const FieldValue& v, FieldType type, const FormatSettings& fs);
// Delphi-style general number format: up to 15 significant digits, no
// trailing zeros, the settings' decimal separator, exponent form for very large
// or small magnitudes ("1E20").
std::string formatGeneralNumber(double v, char decimalSeparator);
// A text quoted for a filter expression: single quotes, inner quotes doubled.
std::string quoteFilterText(std::string_view text);

}  // namespace tavo
