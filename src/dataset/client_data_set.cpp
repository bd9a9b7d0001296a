/*
 * Turns an XML data packet into typed rows read through a filtered, ordered cursor. Loading
 * converts the bytes to UTF-8 unless they start with a UTF-16 byte-order mark, then parses them
 * with pugixml. It builds column definitions from METADATA/FIELDS, checks the caller's required
 * columns, and parses each ROW attribute by its column type into a FieldValue. Three index layers
 * sit over the rows: order_ holds the sort order, visible_ the rows of order_ that pass the
 * filter, and cursor_ a position in visible_. Every sorting or filtering change goes through
 * rebuildView, which refills visible_, rewinds the cursor and drops the locate index.
 */
#include "dataset/client_data_set.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <pugixml.hpp>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "dataset/filter.hpp"

namespace tavo {

namespace {

// The code is lower-cased before matching, so "fixedFMT" and "dateTime" map to Fixed and DateTime;
// an unknown code gives Other rather than failing.
FieldType typeFromCode(std::string_view code) {
    const std::string c = lowerAscii(code);
    if (c == "string" || c == "string.uni") return FieldType::String;
    if (c == "i1" || c == "i2" || c == "i4" || c == "i8" || c == "ui1" || c == "ui2" || c == "ui4" || c == "ui8")
        return FieldType::Integer;
    if (c == "r8") return FieldType::Float;
    if (c == "fixed" || c == "fixedfmt") return FieldType::Fixed;
    if (c == "boolean") return FieldType::Boolean;
    if (c == "date") return FieldType::Date;
    if (c == "time") return FieldType::Time;
    if (c == "datetime" || c == "sqldatetime") return FieldType::DateTime;
    if (c == "bin.hex") return FieldType::Blob;
    return FieldType::Other;
}

bool allDigits(std::string_view s) {
    // False on empty input, so an empty date or time part is rejected instead of reading as 0.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

int digitsValue(std::string_view s) {
    int v = 0;
    // Expects digits only, as every caller checks allDigits first; "0712" gives 712.
    for (char ch : s) v = v * 10 + (ch - '0');
    return v;
}

// "yyyymmdd"
std::optional<DateTime> parsePacketDate(std::string_view s) {
    if (s.size() != 8 || !allDigits(s)) return std::nullopt;
    DateTime dt;
    dt.year = digitsValue(s.substr(0, 4));
    dt.month = digitsValue(s.substr(4, 2));
    dt.day = digitsValue(s.substr(6, 2));
    if (!isValidDate(dt.year, dt.month, dt.day)) return std::nullopt;
    return dt;
}

// "hh:nn:ss" followed directly by three millisecond digits, which may be absent.
bool parsePacketTime(std::string_view s, DateTime& dt) {
    // Length 8 means no milliseconds and 11 means three digits follow the seconds: "10:20:30"
    // gives millisecond 0, "10:20:30123" gives 123.
    if (s.size() != 8 && s.size() != 11) return false;
    if (s[2] != ':' || s[5] != ':') return false;
    const auto hh = s.substr(0, 2), nn = s.substr(3, 2), ss = s.substr(6, 2);
    const auto ms = s.size() == 11 ? s.substr(8, 3) : std::string_view("000");
    if (!allDigits(hh) || !allDigits(nn) || !allDigits(ss) || !allDigits(ms)) return false;
    dt.hour = digitsValue(hh);
    dt.minute = digitsValue(nn);
    dt.second = digitsValue(ss);
    dt.millisecond = digitsValue(ms);
    // Only hour, minute and second are range-checked; milliseconds are bounded to 0..999 by having
    // exactly three digits.
    return dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

std::optional<double> parseNumber(std::string_view s) {
    std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus sign, so one is removed: "+2.5" reads as 2.5,
    // while "++2" still fails.
    if (t.front() == '+') t.erase(0, 1);
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Anything left after the number fails the whole value, so "2.5x" is rejected rather than read
    // as 2.5.
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}

// Returns nullopt for text that does not fit the column's type; loadFromBytes turns that into an
// error naming the row and column.
std::optional<FieldValue> parseValue(const FieldDef& f, std::string_view raw) {
    switch (f.type) {
        case FieldType::String:
        case FieldType::Blob:
        case FieldType::Other:
            return FieldValue(std::string(raw));
        case FieldType::Integer: {
            const std::string t = trim(raw);
            std::int64_t v = 0;
            // Blanks around the digits are trimmed, but a leading '+' or a fraction makes the
            // value invalid, since from_chars reads only an optional minus and digits here.
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
            return FieldValue(v);
        }
        case FieldType::Float:
        case FieldType::Fixed: {
            auto v = parseNumber(raw);
            if (!v) return std::nullopt;
            return FieldValue(*v);
        }
        case FieldType::Boolean: {
            // Only TRUE, FALSE, 1 or 0 are accepted, in any letter case; "yes" or "2" is invalid.
            const std::string t = upperAscii(trim(raw));
            if (t == "TRUE" || t == "1") return FieldValue(true);
            if (t == "FALSE" || t == "0") return FieldValue(false);
            return std::nullopt;
        }
        case FieldType::Date: {
            auto d = parsePacketDate(raw);
            if (!d) return std::nullopt;
            return FieldValue(*d);
        }
        case FieldType::Time: {
            DateTime dt;
            if (!parsePacketTime(raw, dt)) return std::nullopt;
            return FieldValue(dt);
        }
        case FieldType::DateTime: {
            // Writers leave out the time part of a midnight value.
            auto d = parsePacketDate(raw.substr(0, 8));
            if (!d) return std::nullopt;
            if (raw.size() == 8) return FieldValue(*d);
            // After the eight date digits a 'T' must follow, and the time is written into the same
            // DateTime: "yyyymmddT10:20:30" gives that date at 10:20:30.
            if (raw[8] != 'T' || !parsePacketTime(raw.substr(9), *d)) return std::nullopt;
            return FieldValue(*d);
        }
    }
    return std::nullopt;
}

// The declared encoding of an XML declaration at the very start, lower-cased;
// empty when there is no declaration or it names none.
std::string declaredEncoding(std::string_view bytes) {
    // A UTF-8 byte-order mark before the declaration is skipped, so the "<?xml" check still
    // matches.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.substr(0, 5) != "<?xml") return {};
    const auto end = bytes.find("?>");
    if (end == std::string_view::npos) return {};
    const std::string decl = std::string(bytes.substr(0, end));
    const auto pos = decl.find("encoding");
    if (pos == std::string::npos) return {};
    // Either quote style is accepted, and the text runs up to the same quote character:
    // encoding='UTF-8' gives "utf-8".
    auto q = decl.find_first_of("\"'", pos);
    if (q == std::string::npos) return {};
    const auto q2 = decl.find(decl[q], q + 1);
    if (q2 == std::string::npos) return {};
    return lowerAscii(decl.substr(q + 1, q2 - q - 1));
}

Expected<std::string> toUtf8(std::string_view bytes) {
    const std::string enc = declaredEncoding(bytes);
    // Only a declared encoding decides the conversion here; without one, the bytes go to
    // decodeText unchanged.
    if (enc.empty()) return decodeText(bytes);
    if (enc == "utf-8" || enc == "utf8") {
        if (!isValidUtf8(bytes)) return unexpected("the packet declares UTF-8 but holds bytes that are not UTF-8");
        return decodeText(bytes);  // drops a byte-order mark
    }
    // ISO-8859-1 is what Windows writers often declare for Windows-1252 text.
    if (enc == "windows-1252" || enc == "cp1252" || enc == "iso-8859-1" || enc == "latin1" || enc == "iso8859-1" ||
        enc == "us-ascii" || enc == "ascii")
        return cp1252ToUtf8(bytes);
    return unexpected("the packet's encoding \"" + enc + "\" is not supported (UTF-8 or Windows-1252 expected)");
}

// Sort key comparison: ASCII letter case only breaks ties, as a person sorts.
int collate(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Letters are compared lower-cased first: "apple" sorts before "Banana" because 'a' < 'b',
        // whatever the capitals.
        const auto ca = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(a[i])));
        const auto cb = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Only texts equal apart from ASCII case reach this byte comparison, where the capital
    // (smaller code) sorts first: "Apple" before "apple".
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

// Values of different kinds order by their position in the FieldValue variant: null, text, whole
// number, floating-point number, Boolean, calendar value.
int compareForOrder(const FieldValue& a, const FieldValue& b) {
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;  // null (index 0) first
    return std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            // The variant indexes were found equal above, so std::get on b cannot throw.
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return collate(x, y);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                // Calendar values compare by day fraction, so dates, times and date-times share
                // one scale.
                const double dx = toDayFraction(x), dy = toDayFraction(y);
                return dx < dy ? -1 : (dx > dy ? 1 : 0);
            } else {
                return x < y ? -1 : (y < x ? 1 : 0);
            }
        },
        a);
}

}  // namespace

std::string formatGeneralNumber(double v, char decimalSeparator) {
    // NaN and infinities have no digits for the exponent rewrite below, so they get fixed words.
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    const auto e = s.find('e');
    if (e != std::string::npos) {
        // "1.5e+20" -> "1.5E20", "1e-07" -> "1E-7"
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        const bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        // Leading zeros of the exponent are stripped, but at least one digit is kept.
        exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    // %g prints negative zero as "-0"; it is shown as "0".
    if (s == "-0") s = "0";
    // Only the dot that %g writes is swapped, so with ',' the value 2.5 becomes "2,5".
    std::replace(s.begin(), s.end(), '.', decimalSeparator);
    return s;
}

std::string fieldValueText(const FieldValue& v, FieldType type, const FormatSettings& fs) {
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                return formatGeneralNumber(x, fs.decimalSeparator);
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? "True" : "False";
            } else {
                // The column type, not the value, picks the format, because Date, Time and
                // DateTime columns all hold a DateTime value.
                if (type == FieldType::Date) return formatDateTime(fs.shortDateFormat, x, fs);
                if (type == FieldType::Time) return formatDateTime(fs.longTimeFormat, x, fs);
                const bool midnight = x.hour == 0 && x.minute == 0 && x.second == 0 && x.millisecond == 0;
                if (midnight) return formatDateTime(fs.shortDateFormat, x, fs);
                return formatDateTime(fs.shortDateFormat + " " + fs.longTimeFormat, x, fs);
            }
        },
        v);
}

std::string quoteFilterText(std::string_view text) {
    // Example: it's becomes 'it''s', so a quote inside the text cannot end the literal.
    return "'" + replaceAll(text, "'", "''") + "'";
}

// The special members are defaulted here, where filter.hpp makes CompiledFilter complete, because
// unique_ptr needs the full type to destroy or move-assign filter_.
ClientDataSet::ClientDataSet() = default;
ClientDataSet::~ClientDataSet() = default;
ClientDataSet::ClientDataSet(ClientDataSet&&) noexcept = default;
ClientDataSet& ClientDataSet::operator=(ClientDataSet&&) noexcept = default;

Expected<ClientDataSet> ClientDataSet::loadFromFile(const std::string& path, const std::vector<RequiredField>& required) {
    auto bytes = readFile(path);
    // Each error is prefixed with the path, so the caller's message names the file.
    if (!bytes) return unexpected("cannot read " + path + ": " + bytes.error().message);
    auto ds = loadFromBytes(*bytes, required);
    if (!ds) return unexpected(path + ": " + ds.error().message);
    return ds;
}

Expected<ClientDataSet> ClientDataSet::loadFromBytes(std::string_view bytes, const std::vector<RequiredField>& required) {
    std::string text;
    // A UTF-16 byte-order mark sends the raw bytes straight to pugixml with automatic detection;
    // all other input is first converted to UTF-8 by toUtf8.
    const bool utf16 = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
    pugi::xml_document doc;
    pugi::xml_parse_result parsed;
    if (utf16) {
        parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    } else {
        auto utf8 = toUtf8(bytes);
        if (!utf8) return unexpected(utf8.error());
        // The converted text is held in a variable declared outside the branch, so it still exists
        // while pugixml reads it.
        text = std::move(*utf8);
        parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    }
    if (!parsed) return unexpected("not a valid XML data packet: " + std::string(parsed.description()) + " at offset " +
                                   std::to_string(parsed.offset));
    const auto root = doc.child("DATAPACKET");
    if (!root) return unexpected("not an XML data packet: the DATAPACKET element is missing");
    const auto fieldsNode = root.child("METADATA").child("FIELDS");
    if (!fieldsNode) return unexpected("not an XML data packet: METADATA/FIELDS is missing");

    ClientDataSet ds;
    for (auto f : fieldsNode.children("FIELD")) {
        FieldDef def;
        def.name = f.attribute("attrname").as_string();
        // Writers may name a column by attrname or fieldname; attrname wins when both are set.
        if (def.name.empty()) def.name = f.attribute("fieldname").as_string();
        def.typeCode = f.attribute("fieldtype").as_string();
        def.type = typeFromCode(def.typeCode);
        def.width = f.attribute("WIDTH").as_int(0);
        if (def.name.empty()) return unexpected("a FIELD of the packet has no attrname");
        // fieldIndex ignores ASCII case, so "Arquivo" after "ARQUIVO" counts as a duplicate.
        if (ds.fieldIndex(def.name)) return unexpected("the packet defines the column " + def.name + " twice");
        ds.fields_.push_back(std::move(def));
    }
    for (const auto& r : required) {
        const auto idx = ds.fieldIndex(r.name);
        if (!idx) return unexpected("Field '" + std::string(r.name) + "' not found");
        const auto& def = ds.fields_[*idx];
        // Codes are compared by the type they map to, so "i2" satisfies a required "i4" and
        // "string.uni" a required "string"; a column of type Other never satisfies one, even with
        // the same code.
        if (typeFromCode(def.typeCode) != typeFromCode(r.typeCode) || def.type == FieldType::Other)
            return unexpected("Type mismatch for field '" + std::string(r.name) + "', expecting: " +
                              std::string(r.typeCode) + " actual: " + def.typeCode);
    }

    std::size_t rowNo = 0;
    for (auto rowNode : root.child("ROWDATA").children("ROW")) {
        ++rowNo;
        Row row(ds.fields_.size());
        for (std::size_t i = 0; i < ds.fields_.size(); ++i) {
            // The attribute is looked up by the column name exactly as defined; unlike fieldIndex,
            // this lookup is case-sensitive.
            const auto attr = rowNode.attribute(ds.fields_[i].name.c_str());
            if (!attr) continue;  // a missing attribute is null
            auto v = parseValue(ds.fields_[i], attr.value());
            if (!v)
                return unexpected("row " + std::to_string(rowNo) + ": the value \"" + attr.value() +
                                  "\" is not valid for the column " + ds.fields_[i].name + " (" +
                                  ds.fields_[i].typeCode + ")");
            row[i] = std::move(*v);
        }
        ds.rows_.push_back(std::move(row));
    }
    // order_ starts as packet order; with no filter compiled yet, rebuildView makes every row
    // visible.
    ds.order_.resize(ds.rows_.size());
    for (std::size_t i = 0; i < ds.order_.size(); ++i) ds.order_[i] = i;
    ds.rebuildView();
    return ds;
}

std::optional<std::size_t> ClientDataSet::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (equalsIgnoreCaseAscii(fields_[i].name, name)) return i;
    return std::nullopt;
}

std::size_t ClientDataSet::requireField(std::string_view column) const {
    auto idx = fieldIndex(column);
    if (!idx) throw DataSetError("Field '" + std::string(column) + "' not found");
    return *idx;
}

const ClientDataSet::Row& ClientDataSet::currentRow() const {
    // eof is also true on an empty view, so reading from an empty data set throws.
    if (eof()) throw DataSetError("no current record");
    return rows_[visible_[cursor_]];
}

Expected<void> ClientDataSet::setFilter(std::string_view expression) {
    // A blank expression clears the filter and its text, so every row passes even while filtering
    // is on.
    if (trim(expression).empty()) {
        filter_.reset();
        filterText_.clear();
        rebuildView();
        return {};
    }
    // Compiling against this data set resolves column names now, so an unknown column fails here,
    // before filter_ or filterText_ is touched.
    auto compiled = CompiledFilter::compile(expression, *this);
    if (!compiled) return unexpected(compiled.error());
    filter_ = std::make_unique<CompiledFilter>(std::move(*compiled));
    filterText_ = std::string(expression);
    rebuildView();
    return {};
}

void ClientDataSet::setFiltered(bool on) {
    // Turning filtering on with no compiled filter still shows every row; each call rewinds the
    // cursor through rebuildView.
    filtered_ = on;
    rebuildView();
}

Expected<void> ClientDataSet::setIndexFieldName(std::string_view column) {
    // order_ is reset to packet order first, so an empty name undoes an earlier sort and each sort
    // starts from packet order; stable_sort then keeps packet order among equal keys.
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    if (!trim(column).empty()) {
        auto idx = fieldIndex(trim(column));
        if (!idx) return unexpected("Field '" + trim(column) + "' not found");
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return compareForOrder(rows_[a][*idx], rows_[b][*idx]) < 0;
        });
    }
    rebuildView();
    return {};
}

void ClientDataSet::rebuildView() {
    visible_.clear();
    // Visible positions change here, so the locate index built for the old view is no longer
    // valid.
    locateIndex_.clear();
    locateColumn_ = kNoLocateColumn;
    for (std::size_t r : order_)
        if (!filtered_ || !filter_ || filter_->matches(rows_[r])) visible_.push_back(r);
    cursor_ = 0;
}

bool ClientDataSet::locate(std::string_view column, std::string_view value) {
    const std::size_t idx = requireField(column);
    const auto& def = fields_[idx];
    if (def.type == FieldType::String) {
        // A check locates every catalogue row once: an index of the visible
        // rows keeps that linear in the catalogue's size.
        if (locateColumn_ != idx) {
            locateIndex_.clear();
            // Walking backwards lets earlier rows overwrite later ones, so each text maps to its
            // first visible position: with "a" at positions 2 and 5, 5 is stored and then replaced
            // by 2.
            for (std::size_t i = visible_.size(); i-- > 0;) {
                const auto& v = rows_[visible_[i]][idx];
                if (const auto* text = std::get_if<std::string>(&v)) locateIndex_[*text] = i;
            }
            // The index stays in use until rebuildView clears it or a different column is located.
            locateColumn_ = idx;
        }
        const auto it = locateIndex_.find(std::string(value));
        if (it == locateIndex_.end()) return false;
        cursor_ = it->second;
        return true;
    }
    // Other columns compare the value's text made with default format settings, row by row; text
    // from Blob or Other columns is compared as stored.
    const FormatSettings fs;
    for (std::size_t i = 0; i < visible_.size(); ++i) {
        const auto& v = rows_[visible_[i]][idx];
        // Null cells never match, not even an empty search value.
        if (std::holds_alternative<std::monostate>(v)) continue;
        const bool hit = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) == value
                                                                : fieldValueText(v, def.type, fs) == value;
        if (hit) {
            cursor_ = i;
            return true;
        }
    }
    return false;
}

const FieldValue& ClientDataSet::value(std::string_view column) const {
    const std::size_t idx = requireField(column);
    return currentRow()[idx];
}

bool ClientDataSet::isNull(std::string_view column) const {
    return std::holds_alternative<std::monostate>(value(column));
}

std::string ClientDataSet::asText(std::string_view column, const FormatSettings& fs) const {
    const std::size_t idx = requireField(column);
    return fieldValueText(currentRow()[idx], fields_[idx].type, fs);
}

double ClientDataSet::asDateTime(std::string_view column) const {
    const auto& v = value(column);
    // Null gives 0, the day-fraction origin; numbers are returned as they are, as day fractions;
    // text and Boolean values throw.
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (const auto* dt = std::get_if<DateTime>(&v)) return toDayFraction(*dt);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    throw DataSetError("Field '" + std::string(column) + "' cannot be read as a date-time");
}

std::string xmlReaderVersion() {
    // PUGIXML_VERSION is major * 1000 + minor * 10 since 1.10 (1130: 1.13).
    return "pugixml " + std::to_string(PUGIXML_VERSION / 1000) + "." + std::to_string(PUGIXML_VERSION % 1000 / 10);
}

}  // namespace tavo
