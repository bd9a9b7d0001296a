/*
 * Wraps one Firebird attachment behind Connection, whose Impl owns the attachment and at most one
 * open transaction. Every statement goes through Impl::run. run converts the SQL to the wire
 * character set, prepares it, has bindInput build the input message from the given Values, and
 * passes each row decoded by readRow to a callback; execute, forEachRow and query are thin layers
 * over it. When no transaction is open, run starts one and, with auto-commit on, commits it after
 * the statement; otherwise it stays open for commit or rollback. Text crosses the wire as WIN1252
 * bytes when the connection's charset says so, and unchanged otherwise.
 */
#include "firebird/connection.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/encoding.hpp"
#include "base/text.hpp"
#include "firebird/fb_api.hpp"
#include "firebird/fb_internal.hpp"

namespace tavo::fb {

using namespace Firebird;
using detail::Status;
using detail::XpbRef;

// Accepts both spellings, ignoring case and surrounding blanks; an empty charset is not WIN1252.
bool isWin1252(std::string_view charset) {
    auto cs = upperAscii(trim(charset));
    return cs == "WIN1252" || cs == "WIN_1252";
}

namespace detail {

// Returns the bytes to send. Input that is not valid UTF-8 is taken as already 8-bit and passed
// through. Other text is converted and then converted back; if the round trip differs, some
// character has no WIN1252 form, and an error is returned instead of the altered text.
Expected<std::string> toWireText(std::string_view utf8, bool win1252) {
    if (!win1252) return std::string(utf8);
    if (!isValidUtf8(utf8)) return std::string(utf8);  // already 8-bit text
    std::string wire = utf8ToCp1252(utf8);
    if (cp1252ToUtf8(wire) != utf8) {
        return unexpected("Cannot transliterate character between character sets (o texto contém um caractere "
                          "que o conjunto WIN1252 não representa)");
    }
    return wire;
}

std::string fromWireText(std::string_view bytes, bool win1252) {
    return win1252 ? cp1252ToUtf8(bytes) : std::string(bytes);
}

std::string errorText(const Client& client, const FbException& e) {
    // Server messages may quote values in the connection's 8-bit character set.
    return decodeText(client.formatStatus(e.getStatus()));
}

}  // namespace detail

namespace {

// The character set number this file treats as OCTETS: values in such columns travel as raw bytes
// and are never converted.
constexpr unsigned kCharsetOctets = 1;


// Owns one reference of a Firebird interface.
template <typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* x) : p(x) {}
    // Releasing on destruction means any early return or exception drops the reference.
    ~Ref() { if (p) p->release(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    // Releases the current reference before taking the other one; a self-move does nothing.
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            if (p) p->release();
            p = std::exchange(o.p, nullptr);
        }
        return *this;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
    // Gives up ownership without releasing, for interfaces whose own call, such as free or close,
    // has already released them.
    T* release() { return std::exchange(p, nullptr); }
};

// Empty strings leave their tag out, so server defaults apply; the dialect is always sent.
// embeddedOnly limits the attachment to the local engine provider through a per-attachment config
// entry.
void fillDpb(IXpbBuilder* dpb, ThrowStatusWrapper* st, const ConnectParams& p) {
    if (!p.user.empty()) dpb->insertString(st, isc_dpb_user_name, p.user.c_str());
    if (!p.password.empty()) dpb->insertString(st, isc_dpb_password, p.password.c_str());
    if (!p.charset.empty()) dpb->insertString(st, isc_dpb_lc_ctype, p.charset.c_str());
    if (!p.role.empty()) dpb->insertString(st, isc_dpb_sql_role_name, p.role.c_str());
    dpb->insertInt(st, isc_dpb_sql_dialect, p.dialect);
    if (p.embeddedOnly) dpb->insertString(st, isc_dpb_config, "Providers=Engine12");
}

// Input or output message: metadata plus a buffer laid out by it.
struct Message {
    Ref<IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
    // The buffer is zero-filled to the metadata's message length, so every null flag starts at 0
    // (not null) until bindInput sets it.
    void allocate(ThrowStatusWrapper* st) {
        buffer.assign(meta->getMessageLength(st), 0);
    }
};

}  // namespace

// Holds the Client by shared_ptr, so the library's interfaces stay alive as long as this
// attachment.
struct Connection::Impl {
    std::shared_ptr<Client> client;
    ConnectParams params;
    // open overwrites this from the connection's charset before any statement runs.
    bool win1252 = true;
    IAttachment* attachment = nullptr;
    ITransaction* transaction = nullptr;  // the explicit (or auto-commit-off) one
    // Consulted only when run has to start a transaction itself.
    bool autoCommit = true;

    // Releases without commit or rollback. After a successful close both pointers are already
    // null, so this only cleans up what a failed call left behind.
    ~Impl() {
        if (transaction) {
            transaction->release();
            transaction = nullptr;
        }
        if (attachment) {
            attachment->release();
            attachment = nullptr;
        }
    }

    std::string err(const FbException& e) const { return detail::errorText(*client, e); }

    // Runs f with a throwing status; the client's error becomes the result.
    template <typename F>
    Expected<void> call(F&& f) {
        // Turns a thrown FbException into an error result; other exceptions still propagate.
        Status status(client->master());
        try {
            f(&status.wrapper);
        } catch (const FbException& e) {
            return unexpected(err(e));
        }
        return {};
    }

    // A read-write, read-committed transaction with record versions that waits: reads see
    // committed data, and a writer waits on a lock conflict instead of failing at once.
    ITransaction* begin(ThrowStatusWrapper* st) {
        XpbRef tpb(client->util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(st, isc_tpb_write);
        tpb->insertTag(st, isc_tpb_read_committed);
        tpb->insertTag(st, isc_tpb_rec_version);
        tpb->insertTag(st, isc_tpb_wait);
        return attachment->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
    }

    // Writes bytes into a new blob, in segments the remote protocol accepts.
    ISC_QUAD writeBlob(ThrowStatusWrapper* st, ITransaction* tra, std::string_view bytes) {
        ISC_QUAD id{};
        IBlob* blob = attachment->createBlob(st, tra, &id, 0, nullptr);
        try {
            // Writes in pieces of kMaxBlobSegment bytes: with a limit L, 2L+1 bytes go out as L, L
            // and 1. Empty input writes no segment and leaves an empty blob.
            for (std::size_t pos = 0; pos < bytes.size(); pos += kMaxBlobSegment) {
                auto n = std::min(kMaxBlobSegment, bytes.size() - pos);
                blob->putSegment(st, static_cast<unsigned>(n), bytes.data() + pos);
            }
            blob->close(st);  // releases the interface on success
        } catch (...) {
            // On failure the blob is released without close, and the exception continues to the
            // caller.
            blob->release();
            throw;
        }
        return id;
    }

    // The same from a source, one segment in memory at a time.
    ISC_QUAD writeBlob(ThrowStatusWrapper* st, ITransaction* tra, BlobSource& source) {
        ISC_QUAD id{};
        IBlob* blob = attachment->createBlob(st, tra, &id, 0, nullptr);
        try {
            std::vector<char> segment(kMaxBlobSegment);
            // A read of zero ends the loop; a count larger than the buffer is clamped to the
            // segment size.
            while (std::size_t n = source.read(segment.data(), segment.size())) {
                blob->putSegment(st, static_cast<unsigned>(std::min(n, kMaxBlobSegment)), segment.data());
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
        return id;
    }

    std::string readBlob(ThrowStatusWrapper* st, ITransaction* tra, ISC_QUAD id) {
        std::string out;
        IBlob* blob = attachment->openBlob(st, tra, &id, 0, nullptr);
        try {
            std::string segment(kMaxBlobSegment, '\0');
            for (;;) {
                unsigned got = 0;
                int rc = blob->getSegment(st, static_cast<unsigned>(segment.size()), segment.data(), &got);
                // RESULT_SEGMENT means the buffer held only part of a segment and the rest follows
                // in the next call; both that and a complete segment are appended.
                if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT) {
                    out.append(segment.data(), got);
                    continue;
                }
                break;  // RESULT_NO_DATA
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
        return out;
    }

    // Builds the input message: each parameter is described by the kind of
    // value given, so that the server converts it to the column's type.
    Message bindInput(ThrowStatusWrapper* st, IStatement* stmt, ITransaction* tra, const std::vector<Value>& values) {
        Message msg;
        Ref<IMessageMetadata> declared(stmt->getInputMetadata(st));
        unsigned count = declared->getCount(st);
        // A count mismatch is rejected before any metadata is changed or any blob is written.
        if (count != values.size()) {
            throw std::runtime_error("o comando espera " + std::to_string(count) + " parâmetro(s), mas " +
                                     std::to_string(values.size()) + " foram dados");
        }
        // Converted bytes are kept per parameter because the lengths set in this first pass must
        // match what the second pass copies.
        std::vector<std::string> wire(count);
        Ref<IMetadataBuilder> builder(declared->getBuilder(st));
        for (unsigned i = 0; i < count; ++i) {
            const Value& v = values[i];
            // The low bit of a type is the nullable flag, so masking it gives the base type. Each
            // setType below adds 1, which lets every parameter carry a null.
            unsigned declaredType = declared->getType(st, i) & ~1u;
            switch (v.kind) {
            case ValueKind::Null:
                break;  // keep the declared type
            case ValueKind::Integer:
                builder->setType(st, i, SQL_INT64 + 1);
                builder->setScale(st, i, 0);
                builder->setLength(st, i, sizeof(ISC_INT64));
                break;
            case ValueKind::Boolean:
                builder->setType(st, i, SQL_BOOLEAN + 1);
                builder->setScale(st, i, 0);
                builder->setLength(st, i, 1);
                break;
            case ValueKind::Double:
                builder->setType(st, i, SQL_DOUBLE + 1);
                builder->setScale(st, i, 0);
                builder->setLength(st, i, sizeof(double));
                break;
            case ValueKind::Text:
            case ValueKind::Blob: {
                // A streamed source may only feed a BLOB column; for any other column this is an
                // error.
                if (v.source) {
                    if (declaredType != SQL_BLOB) {
                        throw std::runtime_error("o parâmetro " + std::to_string(i + 1) +
                                                 " lê um arquivo, mas a coluna não é um BLOB");
                    }
                    builder->setType(st, i, SQL_BLOB + 1);
                    break;
                }
                // Bytes go unconverted for Blob values, for BLOB columns whose subtype is not text
                // (1), and for OCTETS columns; all other text is converted to the wire charset.
                bool binary = v.kind == ValueKind::Blob ||
                              (declaredType == SQL_BLOB && declared->getSubType(st, i) != 1) ||
                              declared->getCharSet(st, i) == kCharsetOctets;
                if (binary) {
                    wire[i] = v.bytes;
                } else {
                    auto w = detail::toWireText(v.bytes, win1252);
                    if (!w) throw std::runtime_error(w.error().message);
                    wire[i] = std::move(*w);
                }
                if (declaredType == SQL_BLOB) {
                    builder->setType(st, i, SQL_BLOB + 1);
                } else {
                    // Text longer than 32765 bytes fails here instead of being cut short.
                    if (wire[i].size() > 32765) throw std::runtime_error("texto longo demais para um parâmetro");
                    builder->setType(st, i, SQL_VARYING + 1);
                    // The length is the exact byte count, so each VARCHAR parameter is sized to
                    // its own value.
                    builder->setLength(st, i, static_cast<unsigned>(wire[i].size()));
                    builder->setScale(st, i, 0);
                    if (declared->getCharSet(st, i) != kCharsetOctets && !binary) {
                        // the connection's character set: what lc_ctype says the bytes are
                        builder->setCharSet(st, i, 127);  // CS_dynamic
                    }
                }
                break;
            }
            case ValueKind::Date:
                builder->setType(st, i, SQL_TYPE_DATE + 1);
                builder->setLength(st, i, sizeof(ISC_DATE));
                builder->setScale(st, i, 0);
                break;
            case ValueKind::Time:
                builder->setType(st, i, SQL_TYPE_TIME + 1);
                builder->setLength(st, i, sizeof(ISC_TIME));
                builder->setScale(st, i, 0);
                break;
            case ValueKind::Timestamp:
                builder->setType(st, i, SQL_TIMESTAMP + 1);
                builder->setLength(st, i, sizeof(ISC_TIMESTAMP));
                builder->setScale(st, i, 0);
                break;
            }
        }
        // The built metadata fixes the offsets, so the buffer can be allocated only after every
        // type has been set.
        msg.meta = Ref<IMessageMetadata>(builder->getMetadata(st));
        msg.allocate(st);
        IUtil* util = client->util();
        for (unsigned i = 0; i < count; ++i) {
            const Value& v = values[i];
            unsigned char* data = msg.buffer.data() + msg.meta->getOffset(st, i);
            auto* nullFlag = reinterpret_cast<short*>(msg.buffer.data() + msg.meta->getNullOffset(st, i));
            *nullFlag = v.isNull() ? -1 : 0;
            if (v.isNull()) continue;
            // The type is read back from the built metadata, so Text bound to a BLOB column takes
            // the blob branch below.
            unsigned type = msg.meta->getType(st, i) & ~1u;
            const DateTime& dt = v.dateTime;
            switch (v.kind) {
            case ValueKind::Null: break;
            case ValueKind::Integer: { ISC_INT64 x = v.integer; std::memcpy(data, &x, sizeof x); break; }
            case ValueKind::Boolean: *data = v.integer ? 1 : 0; break;
            case ValueKind::Double: std::memcpy(data, &v.number, sizeof v.number); break;
            case ValueKind::Text:
            case ValueKind::Blob:
                if (type == SQL_BLOB) {
                    // The blob is written in the statement's transaction before the statement
                    // runs; only its id goes into the message.
                    ISC_QUAD id = v.source ? writeBlob(st, tra, *v.source) : writeBlob(st, tra, wire[i]);
                    std::memcpy(data, &id, sizeof id);
                } else {
                    // VARCHAR layout is a 16-bit length followed by the bytes: "abc" is stored as
                    // 3, then a, b, c.
                    auto len = static_cast<ISC_USHORT>(wire[i].size());
                    std::memcpy(data, &len, sizeof len);
                    std::memcpy(data + sizeof len, wire[i].data(), wire[i].size());
                }
                break;
            case ValueKind::Date: {
                ISC_DATE d = util->encodeDate(static_cast<unsigned>(dt.year), static_cast<unsigned>(dt.month),
                                              static_cast<unsigned>(dt.day));
                std::memcpy(data, &d, sizeof d);
                break;
            }
            case ValueKind::Time: {
                ISC_TIME t = util->encodeTime(static_cast<unsigned>(dt.hour), static_cast<unsigned>(dt.minute),
                                              static_cast<unsigned>(dt.second),
                                              static_cast<unsigned>(dt.millisecond) * 10u);
                std::memcpy(data, &t, sizeof t);
                break;
            }
            case ValueKind::Timestamp: {
                ISC_TIMESTAMP ts;
                ts.timestamp_date = util->encodeDate(static_cast<unsigned>(dt.year), static_cast<unsigned>(dt.month),
                                                     static_cast<unsigned>(dt.day));
                ts.timestamp_time = util->encodeTime(static_cast<unsigned>(dt.hour), static_cast<unsigned>(dt.minute),
                                                     static_cast<unsigned>(dt.second),
                                                     static_cast<unsigned>(dt.millisecond) * 10u);
                std::memcpy(data, &ts, sizeof ts);
                break;
            }
            }
        }
        return msg;
    }

    // The column name is the alias, or the field name when there is none. Integers with a negative
    // scale are reported as Double and booleans as Integer, matching readRow; unknown types are
    // reported as Text.
    std::vector<Column> describe(ThrowStatusWrapper* st, IMessageMetadata* meta) {
        std::vector<Column> cols;
        unsigned n = meta->getCount(st);
        for (unsigned i = 0; i < n; ++i) {
            Column c;
            c.name = fromWire(meta->getAlias(st, i));
            if (c.name.empty()) c.name = fromWire(meta->getField(st, i));
            c.relation = fromWire(meta->getRelation(st, i));
            c.nullable = meta->isNullable(st, i);
            unsigned type = meta->getType(st, i) & ~1u;
            int scale = meta->getScale(st, i);
            switch (type) {
            case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_BOOLEAN:
                c.kind = scale < 0 ? ValueKind::Double : ValueKind::Integer;
                break;
            case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT: c.kind = ValueKind::Double; break;
            case SQL_TEXT: case SQL_VARYING: c.kind = ValueKind::Text; break;
            case SQL_TYPE_DATE: c.kind = ValueKind::Date; break;
            case SQL_TYPE_TIME: c.kind = ValueKind::Time; break;
            case SQL_TIMESTAMP: c.kind = ValueKind::Timestamp; break;
            case SQL_BLOB: c.kind = ValueKind::Blob; break;
            default: c.kind = ValueKind::Text; break;
            }
            cols.push_back(std::move(c));
        }
        return cols;
    }

    std::string fromWire(std::string_view bytes) const { return detail::fromWireText(bytes, win1252); }

    std::vector<Value> readRow(ThrowStatusWrapper* st, ITransaction* tra, IMessageMetadata* meta,
                               const unsigned char* buf) {
        unsigned n = meta->getCount(st);
        std::vector<Value> row(n);
        IUtil* util = client->util();
        for (unsigned i = 0; i < n; ++i) {
            // A nonzero null flag leaves the default-constructed Value in that slot.
            if (*reinterpret_cast<const short*>(buf + meta->getNullOffset(st, i))) continue;
            const unsigned char* data = buf + meta->getOffset(st, i);
            unsigned type = meta->getType(st, i) & ~1u;
            int scale = meta->getScale(st, i);
            bool octets = meta->getCharSet(st, i) == kCharsetOctets;
            // Applies the decimal scale: a raw 12345 with scale -2 becomes 123.45, and scale 0
            // stays an integer.
            auto scaled = [&](std::int64_t raw) {
                return scale < 0 ? Value::ofDouble(static_cast<double>(raw) / std::pow(10.0, -scale))
                                 : Value::ofInt(raw);
            };
            Value& v = row[i];
            switch (type) {
            case SQL_SHORT: { std::int16_t x; std::memcpy(&x, data, sizeof x); v = scaled(x); break; }
            case SQL_LONG: { std::int32_t x; std::memcpy(&x, data, sizeof x); v = scaled(x); break; }
            case SQL_INT64: { std::int64_t x; std::memcpy(&x, data, sizeof x); v = scaled(x); break; }
            case SQL_BOOLEAN: v = Value::ofInt(*data ? 1 : 0); break;
            case SQL_FLOAT: { float x; std::memcpy(&x, data, sizeof x); v = Value::ofDouble(x); break; }
            case SQL_DOUBLE: case SQL_D_FLOAT: { double x; std::memcpy(&x, data, sizeof x); v = Value::ofDouble(x); break; }
            case SQL_TEXT: {
                // Fixed-length CHAR is read at its full declared length, trailing padding
                // included.
                std::string_view raw(reinterpret_cast<const char*>(data), meta->getLength(st, i));
                v = Value::ofText(octets ? std::string(raw) : fromWire(raw));
                break;
            }
            case SQL_VARYING: {
                ISC_USHORT len; std::memcpy(&len, data, sizeof len);
                std::string_view raw(reinterpret_cast<const char*>(data + sizeof len), len);
                v = Value::ofText(octets ? std::string(raw) : fromWire(raw));
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE d; std::memcpy(&d, data, sizeof d);
                unsigned y, m, dd; util->decodeDate(d, &y, &m, &dd);
                v = Value::ofDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(dd));
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME t; std::memcpy(&t, data, sizeof t);
                unsigned h, mi, s, frac; util->decodeTime(t, &h, &mi, &s, &frac);
                v = Value::ofTime(static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s),
                                  static_cast<int>(frac / 10));
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts; std::memcpy(&ts, data, sizeof ts);
                unsigned y, m, dd, h, mi, s, frac;
                util->decodeDate(ts.timestamp_date, &y, &m, &dd);
                util->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
                v = Value::ofTimestamp(DateTime{static_cast<int>(y), static_cast<int>(m), static_cast<int>(dd),
                                                static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s),
                                                static_cast<int>(frac / 10)});
                break;
            }
            case SQL_BLOB: {
                ISC_QUAD id; std::memcpy(&id, data, sizeof id);
                std::string bytes = readBlob(st, tra, id);
                // Only text-subtype blobs outside OCTETS are converted; all other blobs come back
                // as raw bytes.
                bool text = meta->getSubType(st, i) == 1 && !octets;
                v = Value::ofBlob(text ? fromWire(bytes) : std::move(bytes));
                break;
            }
            default:
                // An unhandled type becomes a placeholder text naming the type number, and the row
                // is still returned.
                v = Value::ofText("<tipo " + std::to_string(type) + ">");
                break;
            }
        }
        return row;
    }

    // Runs one statement in the right transaction; rows go to the callback.
    template <typename OnRow>
    std::int64_t run(std::string_view sql, const std::vector<Value>& values, std::vector<Column>* columns,
                     OnRow&& onRow) {
        // The SQL is converted first, so text that cannot be converted fails before any
        // transaction starts.
        Status status(client->master());
        ThrowStatusWrapper* st = &status.wrapper;
        auto wireSql = detail::toWireText(sql, win1252);
        if (!wireSql) throw std::runtime_error(wireSql.error().message);

        // own marks a transaction this call started and must commit. With auto-commit off, a
        // transaction started here becomes the connection's open one and is left running.
        bool own = false;
        if (!transaction) {
            transaction = begin(st);
            own = autoCommit;
        }
        try {
            Ref<IStatement> stmt(attachment->prepare(st, transaction, static_cast<unsigned>(wireSql->size()),
                                                     wireSql->data(), static_cast<unsigned>(params.dialect),
                                                     IStatement::PREPARE_PREFETCH_METADATA));
            // Binding comes after prepare because the parameter types are taken from the prepared
            // statement.
            Message in = bindInput(st, stmt.get(), transaction, values);
            Message out;
            out.meta = Ref<IMessageMetadata>(stmt->getOutputMetadata(st));
            out.allocate(st);
            if (columns) *columns = describe(st, out.meta.get());
            std::int64_t affected = 0;
            unsigned type = stmt->getType(st);
            // Only selects that have output columns use a cursor; all other statements go through
            // execute, including those that return a single output row.
            if ((type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) &&
                out.meta->getCount(st) > 0) {
                IResultSet* rs = stmt->openCursor(st, transaction, in.meta.get(), in.buffer.data(), out.meta.get(), 0);
                try {
                    while (rs->fetchNext(st, out.buffer.data()) == IStatus::RESULT_OK) {
                        // A callback that returns false stops fetching early; the cursor is still
                        // closed.
                        if (!onRow(readRow(st, transaction, out.meta.get(), out.buffer.data()))) break;
                    }
                    rs->close(st);
                } catch (...) {
                    rs->release();
                    throw;
                }
            } else {
                bool hasOut = out.meta->getCount(st) > 0;
                stmt->execute(st, transaction, in.meta.get(), in.buffer.data(), hasOut ? out.meta.get() : nullptr,
                              hasOut ? out.buffer.data() : nullptr);
                // There is only one row here, so the callback's result is ignored.
                if (hasOut) onRow(readRow(st, transaction, out.meta.get(), out.buffer.data()));
                // Only this branch counts affected records; a cursor select returns 0.
                affected = static_cast<std::int64_t>(stmt->getAffectedRecords(st));
            }
            // free releases the statement on success, so the Ref gives up its pointer instead of
            // releasing it a second time.
            stmt->free(st);
            stmt.release();
            if (own) {
                transaction->commit(st);
                transaction = nullptr;
            }
            return affected;
        } catch (...) {
            // Only a transaction started by this call is rolled back; an explicit one is left for
            // the caller. If the rollback throws, the reference is released anyway.
            if (own && transaction) {
                Status rb(client->master());
                try { transaction->rollback(&rb.wrapper); transaction = nullptr; } catch (const FbException&) {}
                if (transaction) { transaction->release(); transaction = nullptr; }
            }
            throw;
        }
    }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection Connection::fromImpl(std::unique_ptr<Impl> impl) { return Connection(std::move(impl)); }
Connection::Connection(Connection&&) noexcept = default;
// This connection's own attachment is closed before the other's is taken over; any close error is
// discarded.
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        (void)close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}
// Destruction closes the connection, committing any open transaction and discarding errors.
Connection::~Connection() { (void)close(); }

// Attaches (create == nullptr) or creates the database.
static Expected<Connection> open(std::shared_ptr<Client> client, const ConnectParams& params,
                                 const CreateParams* create, std::unique_ptr<Connection::Impl> impl) {
    impl->client = client;
    impl->params = params;
    impl->win1252 = isWin1252(params.charset);
    auto done = impl->call([&](ThrowStatusWrapper* st) {
        XpbRef dpb(client->util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
        fillDpb(dpb.get(), st, params);
        if (!create) {
            impl->attachment = client->provider()->attachDatabase(st, params.database.c_str(),
                                                                  dpb->getBufferLength(st), dpb->getBuffer(st));
            return;
        }
        // Creation-only options are added after the common ones. A page size of 0 keeps the server
        // default, and forced writes are set only to switch them off.
        if (create->pageSize > 0) dpb->insertInt(st, isc_dpb_page_size, create->pageSize);
        if (!create->forcedWrites) dpb->insertInt(st, isc_dpb_force_write, 0);
        if (!trim(create->defaultCharset).empty()) {
            dpb->insertString(st, isc_dpb_set_db_charset, trim(create->defaultCharset).c_str());
        }
        impl->attachment = client->provider()->createDatabase(st, params.database.c_str(),
                                                              dpb->getBufferLength(st), dpb->getBuffer(st));
    });
    // On failure the Impl is destroyed here, releasing whatever was partly set up.
    if (!done) return unexpected(done.error());
    return Connection::fromImpl(std::move(impl));
}

Expected<Connection> Connection::attach(std::shared_ptr<Client> client, const ConnectParams& params) {
    return open(std::move(client), params, nullptr, std::make_unique<Impl>());
}

Expected<Connection> Connection::create(std::shared_ptr<Client> client, const ConnectParams& params,
                                        const CreateParams& create) {
    return open(std::move(client), params, &create, std::make_unique<Impl>());
}

// Commits any open transaction, then detaches. If the commit fails, a rollback is tried and the
// commit error is reported. A detach error is reported only when no earlier error was. The Impl is
// dropped either way, so the connection counts as closed even after a failure.
Expected<void> Connection::close() {
    if (!impl_ || !impl_->attachment) return {};
    Status status(impl_->client->master());
    std::string failure;
    if (impl_->transaction) {
        try {
            impl_->transaction->commit(&status.wrapper);
            impl_->transaction = nullptr;
        } catch (const FbException& e) {
            failure = impl_->err(e);
            try { impl_->transaction->rollback(&status.wrapper); impl_->transaction = nullptr; } catch (const FbException&) {}
        }
    }
    try {
        impl_->attachment->detach(&status.wrapper);
        impl_->attachment = nullptr;
    } catch (const FbException& e) {
        if (failure.empty()) failure = impl_->err(e);
    }
    impl_.reset();  // releases whatever a failed call left behind
    if (!failure.empty()) return unexpected(failure);
    return {};
}

// Any open transaction is rolled back, then the database is dropped. On failure the Impl is kept,
// so the connection stays open.
Expected<void> Connection::dropDatabase() {
    if (!isOpen()) return unexpected("conexão fechada");
    Status status(impl_->client->master());
    try {
        if (impl_->transaction) {
            impl_->transaction->rollback(&status.wrapper);
            impl_->transaction = nullptr;
        }
        impl_->attachment->dropDatabase(&status.wrapper);
        impl_->attachment = nullptr;
    } catch (const FbException& e) {
        return unexpected(impl_->err(e));
    }
    impl_.reset();
    return {};
}

bool Connection::isOpen() const { return impl_ && impl_->attachment; }
const ConnectParams& Connection::params() const { return impl_->params; }
const std::shared_ptr<Client>& Connection::client() const { return impl_->client; }
void Connection::setAutoCommit(bool on) { impl_->autoCommit = on; }
bool Connection::autoCommit() const { return impl_->autoCommit; }
bool Connection::inTransaction() const { return impl_ && impl_->transaction; }

// A call while a transaction is already open does nothing and keeps that transaction.
Expected<void> Connection::startTransaction() {
    if (!isOpen()) return unexpected("conexão fechada");
    if (impl_->transaction) return {};
    return impl_->call([&](ThrowStatusWrapper* st) { impl_->transaction = impl_->begin(st); });
}

// No open transaction means there is nothing to commit, and the call succeeds.
Expected<void> Connection::commit() {
    if (!impl_ || !impl_->transaction) return {};
    return impl_->call([&](ThrowStatusWrapper* st) {
        impl_->transaction->commit(st);
        impl_->transaction = nullptr;
    });
}

Expected<void> Connection::rollback() {
    if (!impl_ || !impl_->transaction) return {};
    auto r = impl_->call([&](ThrowStatusWrapper* st) {
        impl_->transaction->rollback(st);
        impl_->transaction = nullptr;
    });
    if (!r && impl_->transaction) {
        // A transaction that cannot be rolled back is dropped: the server
        // undoes it when the attachment goes.
        impl_->transaction->release();
        impl_->transaction = nullptr;
    }
    return r;
}

Expected<std::int64_t> Connection::execute(std::string_view sql, const std::vector<Value>& params) {
    if (!isOpen()) return unexpected("conexão fechada");
    try {
        // Rows are discarded; the result is the affected-record count.
        return impl_->run(sql, params, nullptr, [](const std::vector<Value>&) { return true; });
    } catch (const FbException& e) {
        return unexpected(impl_->err(e));
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
}

Expected<std::vector<Column>> Connection::forEachRow(std::string_view sql, const std::vector<Value>& params,
                                                     const std::function<bool(const std::vector<Value>&)>& row) {
    if (!isOpen()) return unexpected("conexão fechada");
    std::vector<Column> columns;
    try {
        // The column descriptions are filled before the first row is fetched, and they are
        // returned even when the callback stops early.
        impl_->run(sql, params, &columns, row);
    } catch (const FbException& e) {
        return unexpected(impl_->err(e));
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
    return columns;
}

// Collects every row in memory; forEachRow handles rows one at a time without holding them all.
Expected<ResultTable> Connection::query(std::string_view sql, const std::vector<Value>& params) {
    ResultTable table;
    auto cols = forEachRow(sql, params, [&](const std::vector<Value>& r) {
        table.rows.push_back(r);
        return true;
    });
    if (!cols) return unexpected(cols.error());
    table.columns = std::move(*cols);
    return table;
}

Expected<std::string> Connection::toWire(std::string_view utf8) const {
    return detail::toWireText(utf8, impl_->win1252);
}
std::string Connection::fromWire(std::string_view bytes) const { return impl_->fromWire(bytes); }

}  // namespace tavo::fb
