/*
 * Exercises fb::Client and fb::Connection against a running Firebird server: loading the client
 * library, binding typed parameters and reading typed values back, WIN1252 conversion of text,
 * blobs around the segment limit, transactions, and error messages. Each TEST_F gets an empty
 * database of its own from the ServerDatabase fixture and opens connections with open(), which
 * throws if attaching fails. The two Client tests load libraries only and need no server.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/encoding.hpp"
#include "fb_fixture.hpp"
#include "firebird/connection.hpp"

namespace tavo::fb {
namespace {

using test::ServerDatabase;

// A failed load must name the path it tried.
TEST(Client, MissingLibraryNamesThePath) {
    auto c = Client::load("/nonexistent/libfbclient.so");
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().message.find("/nonexistent/libfbclient.so"), std::string::npos);
}

// libm.so.6 exists and loads, but lacks fb_get_master_interface, so load refuses it and names that
// symbol.
TEST(Client, LibraryWithoutTheMasterInterfaceIsRefused) {
    auto c = Client::load("libm.so.6");
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().message.find("fb_get_master_interface"), std::string::npos);
}

// One column per supported type, inserted through parameters and read back.
TEST_F(ServerDatabase, TypedValuesRoundTrip) {
    auto db = open();
    ASSERT_TRUE(db.execute("CREATE TABLE T (I INTEGER, B BIGINT, N NUMERIC(9,2), D DOUBLE PRECISION, "
                           "S VARCHAR(40), C CHAR(5), DT DATE, TM TIME, TS TIMESTAMP, BL BLOB SUB_TYPE 0, "
                           "TX BLOB SUB_TYPE 1)"));
    // The blob is built with an explicit length of 3, since a C string literal would stop at its
    // zero byte.
    std::vector<Value> row{Value::ofInt(-7),
                           Value::ofInt(9000000000LL),
                           Value::ofDouble(12.5),
                           Value::ofDouble(3.25),
                           Value::ofText("Atualização"),
                           Value::ofText("ab"),
                           Value::ofDate(2024, 2, 29),
                           Value::ofTime(23, 59, 58, 123),
                           Value::ofTimestamp(DateTime{1999, 12, 31, 8, 30, 5, 7}),
                           Value::ofBlob(std::string("\0\x01\xff", 3)),
                           Value::ofText("memorando ção")};
    auto n = db.execute("INSERT INTO T VALUES (?,?,?,?,?,?,?,?,?,?,?)", row);
    ASSERT_TRUE(n) << n.error().message;
    // execute reports the number of affected rows.
    EXPECT_EQ(*n, 1);
    auto r = db.query("SELECT * FROM T");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->rows.size(), 1u);
    const auto& got = r->rows[0];
    EXPECT_EQ(got[0], Value::ofInt(-7));
    EXPECT_EQ(got[1], Value::ofInt(9000000000LL));
    // NUMERIC(9,2) comes back as a double value.
    EXPECT_EQ(got[2], Value::ofDouble(12.5));
    EXPECT_EQ(got[3], Value::ofDouble(3.25));
    EXPECT_EQ(got[4], Value::ofText("Atualização"));
    // CHAR(5) is fixed width, so "ab" returns padded with three blanks.
    EXPECT_EQ(got[5], Value::ofText("ab   "));
    EXPECT_EQ(got[6], Value::ofDate(2024, 2, 29));
    EXPECT_EQ(got[7], Value::ofTime(23, 59, 58, 123));
    EXPECT_EQ(got[8], Value::ofTimestamp(DateTime{1999, 12, 31, 8, 30, 5, 7}));
    EXPECT_EQ(got[9], Value::ofBlob(std::string("\0\x01\xff", 3)));
    // A text blob (sub type 1) comes back as a blob value, not as text.
    EXPECT_EQ(got[10], Value::ofBlob("memorando ção"));
    // The lower-case name "ts" finds column TS at index 8.
    EXPECT_EQ(r->columnIndex("ts"), 8);
    EXPECT_EQ(r->columns[4].kind, ValueKind::Text);
}

// The server converts text parameters into INTEGER and DATE columns, and Value::null() stores SQL
// NULL.
TEST_F(ServerDatabase, NullsAndTextIntoOtherTypes) {
    auto db = open();
    ASSERT_TRUE(db.execute("CREATE TABLE T (I INTEGER, DT DATE, S VARCHAR(5))"));
    ASSERT_TRUE(db.execute("INSERT INTO T VALUES (?,?,?)", {Value::ofText("42"), Value::ofText("2020-01-02"),
                                                             Value::null()}));
    auto r = db.query("SELECT I, DT, S FROM T WHERE I = ?", {Value::ofInt(42)});
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0][1], Value::ofDate(2020, 1, 2));
    EXPECT_TRUE(r->rows[0][2].isNull());
}

// Accented text must be stored as Windows-1252 bytes in a WIN1252 database,
// not as UTF-8 bytes taken for Windows-1252 characters.
TEST_F(ServerDatabase, AccentedTextIsStoredAsWin1252) {
    auto db = open();
    ASSERT_TRUE(db.execute("CREATE TABLE T (S VARCHAR(60) CHARACTER SET WIN1252 COLLATE WIN_PTBR)"));
    // Every character here has a Windows-1252 code, including €, the curly quotes, the dash and ÿ.
    const std::string text = "Atualização é Ç ã õ ü € “aspas” – ÿ";
    ASSERT_TRUE(db.execute("INSERT INTO T VALUES (?)", {Value::ofText(text)}));
    ASSERT_TRUE(db.execute("INSERT INTO T VALUES ('Literal: ação')"));
    // Casting to OCTETS returns the stored bytes unconverted, so the second column shows what was
    // actually written, while the first comes back as UTF-8; ORDER BY 1 puts this row before
    // "Literal: ação".
    auto r = db.query("SELECT S, CAST(S AS VARCHAR(60) CHARACTER SET OCTETS) FROM T ORDER BY 1");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0][0].bytes, text);
    EXPECT_EQ(r->rows[0][1].bytes, utf8ToCp1252(text));
    EXPECT_EQ(r->rows[1][0].bytes, "Literal: ação");
    // The collation ignores case and accents, as the suite's searches expect.
    ASSERT_TRUE(db.execute("INSERT INTO T VALUES ('Atualização')"));
    // Only the third row equals the parameter; the first row holds more text after "Atualização",
    // so the count is 1.
    auto found = db.query("SELECT COUNT(*) FROM T WHERE S = ?", {Value::ofText("ATUALIZACAO")});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->rows[0][0], Value::ofInt(1));
}

// Ŝ has no Windows-1252 code, so the insert must fail with a transliteration error and store no
// row.
TEST_F(ServerDatabase, CharacterOutsideWin1252FailsInsteadOfBecomingQuestionMark) {
    auto db = open();
    ASSERT_TRUE(db.execute("CREATE TABLE T (S VARCHAR(20))"));
    auto r = db.execute("INSERT INTO T VALUES (?)", {Value::ofText("Ŝ ok")});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("transliterate"), std::string::npos);
    auto count = db.query("SELECT COUNT(*) FROM T");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->rows[0][0], Value::ofInt(0));
}

// With a UTF8 connection the client sends UTF-8 and the server converts it into the WIN1252
// column; a default connection then reads the same text back.
TEST_F(ServerDatabase, Utf8ConnectionLetsTheServerConvert) {
    auto p = params;
    p.charset = "UTF8";
    auto db = open(p);
    ASSERT_TRUE(db.execute("CREATE TABLE T (S VARCHAR(20) CHARACTER SET WIN1252)"));
    ASSERT_TRUE(db.execute("INSERT INTO T VALUES (?)", {Value::ofText("ação")}));
    // Closed before reopening with the default character set.
    db.close().has_value();
    auto w = open();
    auto r = w.query("SELECT S FROM T");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->rows[0][0].bytes, "ação");
}

// Sizes 0, 1, exactly one segment, one byte over, and three segments plus 17 force writing and
// reading to split and rejoin segments at each boundary.
TEST_F(ServerDatabase, BlobsAroundTheSegmentLimitRoundTrip) {
    auto db = open();
    ASSERT_TRUE(db.execute("CREATE TABLE T (K INTEGER, B BLOB SUB_TYPE 0 SEGMENT SIZE 4096)"));
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 rng(7);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kMaxBlobSegment, kMaxBlobSegment + 1,
                             3 * kMaxBlobSegment + 17}) {
        std::string bytes(size, '\0');
        for (auto& ch : bytes) ch = static_cast<char>(rng());
        ASSERT_TRUE(db.execute("INSERT INTO T VALUES (?, ?)", {Value::ofInt(static_cast<std::int64_t>(size)),
                                                                Value::ofBlob(bytes)}));
        auto r = db.query("SELECT B FROM T WHERE K = ?", {Value::ofInt(static_cast<std::int64_t>(size))});
        ASSERT_TRUE(r) << r.error().message;
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both byte strings.
        EXPECT_TRUE(r->rows[0][0].bytes == bytes) << "size " << size;
    }
}

TEST_F(ServerDatabase, FiftyMebibyteBlobRoundTrip) {
    auto db = open();
    ASSERT_TRUE(db.execute("CREATE TABLE T (B BLOB SUB_TYPE 0)"));
    // 50 << 20 is 52,428,800 bytes, a multiple of 8, so the loop below fills every byte with
    // 64-bit random values.
    std::string bytes(50u << 20, '\0');
    std::mt19937_64 rng(11);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        auto v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    auto w = db.execute("INSERT INTO T VALUES (?)", {Value::ofBlob(bytes)});
    ASSERT_TRUE(w) << w.error().message;
    auto r = db.query("SELECT B FROM T");
    ASSERT_TRUE(r) << r.error().message;
    // The length is checked first, so a short read reports two sizes instead of comparing
    // contents.
    ASSERT_EQ(r->rows[0][0].bytes.size(), bytes.size());
    EXPECT_TRUE(r->rows[0][0].bytes == bytes);
}

// a writes and b counts. b sees only committed rows, so the count goes 1 (auto-committed), stays 1
// after the rollback, and becomes 2 only when closing a commits row 3.
TEST_F(ServerDatabase, TransactionRules) {
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a.execute("CREATE TABLE T (I INTEGER)"));
    auto count = [&](Connection& c) {
        auto r = c.query("SELECT COUNT(*) FROM T");
        // Throwing inside the lambda turns a failed count into a test failure.
        if (!r) throw std::runtime_error(r.error().message);
        return r->rows[0][0].integer;
    };
    // Auto-commit: visible to another connection at once.
    ASSERT_TRUE(a.execute("INSERT INTO T VALUES (1)"));
    EXPECT_EQ(count(b), 1);
    // Explicit transaction rolled back: nothing stays.
    ASSERT_TRUE(a.startTransaction());
    ASSERT_TRUE(a.execute("INSERT INTO T VALUES (2)"));
    EXPECT_EQ(count(b), 1);  // read committed: not yet visible
    ASSERT_TRUE(a.rollback());
    EXPECT_FALSE(a.inTransaction());
    EXPECT_EQ(count(b), 1);
    // Auto-commit off: the statement's transaction stays open until closing,
    // which commits it.
    a.setAutoCommit(false);
    ASSERT_TRUE(a.execute("INSERT INTO T VALUES (3)"));
    EXPECT_TRUE(a.inTransaction());
    EXPECT_EQ(count(b), 1);
    ASSERT_TRUE(a.close());
    EXPECT_EQ(count(b), 2);
}

// The server's whole error chain must reach the caller: the general error, the specific reason and
// the object name.
TEST_F(ServerDatabase, ErrorsReachTheCallerInFull) {
    auto db = open();
    auto r = db.execute("SELECT * FROM NO_SUCH_TABLE");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("Dynamic SQL Error"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("Table unknown"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("NO_SUCH_TABLE"), std::string::npos) << r.error().message;

    auto bad = params;
    bad.password = "wrong-secret";
    auto refused = Connection::attach(client, bad);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("password"), std::string::npos) << refused.error().message;
    // The refused login names the password problem but never the password that was sent.
    EXPECT_EQ(refused.error().message.find("wrong-secret"), std::string::npos);
}

// The message must name the host that could not be reached.
TEST_F(ServerDatabase, UnreachableServerReportsTheNetworkError) {
    auto p = params;
    p.database = "127.0.0.1/1:" + path;  // nothing listens on port 1
    auto c = Connection::attach(client, p);
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().message.find("127.0.0.1"), std::string::npos) << c.error().message;
}

}  // namespace
}  // namespace tavo::fb
