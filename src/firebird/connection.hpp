#pragma once
// A connection to one Firebird database over the run-time loaded client.
//
// Transactions work at read-committed isolation. Without an explicit
// transaction, each statement runs in its own transaction, committed when the
// statement succeeds (auto-commit); with auto-commit off, the first statement
// starts a transaction that stays open until commit() or rollback(). close()
// (and the destructor) commit a transaction that is still open.
//
// Text is UTF-8 here. On a WIN1252 connection the layer converts statement
// text, parameters and results at the wire, so accented text round-trips
// exactly; a character that Windows-1252 cannot hold is an error, never a '?'.
// Blobs are written and read in segments of at most 65535 bytes (a larger
// segment is silently stored as an empty blob by the remote protocol). A blob
// parameter given as a BlobSource is copied from it segment by segment, so
// its size costs no memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "firebird/client.hpp"
#include "firebird/value.hpp"

namespace tavo::fb {

inline constexpr std::size_t kMaxBlobSegment = 65535;

struct ConnectParams {
    // "path" or "alias" (embedded engine, or a local server through loopback),
    // "host/port:path" or "host:path" (TCP).
    std::string database{};
    std::string user{};
    std::string password{};
    std::string charset = "WIN1252";
    int dialect = 3;
    std::string role{};
    // Only the embedded engine (never a server), e.g. for databases that a
    // running server must not hold.
    bool embeddedOnly = false;
};

struct CreateParams {
    int pageSize = 8192;              // 0: the engine's default
    std::string defaultCharset = "WIN1252";  // empty: none
    bool forcedWrites = true;         // off: pages are not synced one by one
};

class Connection {
public:
    // Attaches; the error text is the client's full message.
    static Expected<Connection> attach(std::shared_ptr<Client> client, const ConnectParams& params);
    // Creates the database (owner: params.user) and stays attached to it.
    static Expected<Connection> create(std::shared_ptr<Client> client, const ConnectParams& params,
                                       const CreateParams& create);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // Commits an open transaction and detaches. Safe to call twice.
    Expected<void> close();
    bool isOpen() const;
    // Deletes the database (no other attachment may be open) and closes.
    Expected<void> dropDatabase();
    const ConnectParams& params() const;
    const std::shared_ptr<Client>& client() const;

    void setAutoCommit(bool on);
    bool autoCommit() const;
    Expected<void> startTransaction();
    Expected<void> commit();
    Expected<void> rollback();
    bool inTransaction() const;

    // Runs one statement (DDL, DML, EXECUTE PROCEDURE); returns the rows it
    // changed. Parameters bind to the "?" markers in order.
    Expected<std::int64_t> execute(std::string_view sql, const std::vector<Value>& params = {});
    // Runs a query and reads every row.
    Expected<ResultTable> query(std::string_view sql, const std::vector<Value>& params = {});
    // Runs a query and hands each row to the callback (false stops).
    Expected<std::vector<Column>> forEachRow(std::string_view sql, const std::vector<Value>& params,
                                             const std::function<bool(const std::vector<Value>&)>& row);

    // The text conversions at the wire, for callers that build statements
    // themselves (the script runner).
    Expected<std::string> toWire(std::string_view utf8) const;
    std::string fromWire(std::string_view bytes) const;

    struct Impl;  // the layer's own; opaque outside it
    static Connection fromImpl(std::unique_ptr<Impl> impl);

private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// True when the charset name means the text must be converted to and from
// Windows-1252 at the wire.
bool isWin1252(std::string_view charset);

}  // namespace tavo::fb
