// Time to write 64 MiB of blobs (16 rows of 4 MiB) through the layer, and
// through a bare loop of client calls doing the same work: one transaction
// per row, a blob written in 65535-byte segments, a prepared INSERT with the
// blob id. Same library, same engine (embedded, forced writes off, so the
// disk does not hide the difference), same data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include <firebird/Interface.h>

#include "firebird/connection.hpp"

namespace {

// 4u << 20 = 4,194,304 bytes per row; times 16 rows gives 64 MiB.
constexpr std::size_t kRowBytes = 4u << 20;
constexpr int kRows = 16;  // 64 MiB in all

// Shared by both benchmarks: the loaded client, the scratch folder, one row's payload and the
// attach parameters.
struct Env {
    std::shared_ptr<tavo::fb::Client> client;
    std::string scratch;
    std::string data;
    tavo::fb::ConnectParams params;
};

// A function-local static, built on the first call only. If its initializer throws, the exception
// leaves the benchmark, and the next call tries the initialization again.
Env& env() {
    static Env e = [] {
        Env x;
        char tmpl[] = "/tmp/tavo-fbbench-XXXXXX";
        // mkdtemp replaces the XXXXXX in tmpl itself, so tmpl then holds the created folder's
        // path.
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        x.scratch = tmpl;
        std::string cmd = std::string("'") + TAVO_SOURCE_DIR + "/scripts/firebird-server.sh' prepare '" + x.scratch +
                          "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("scripts/firebird-server.sh prepare failed");
        // The variables are set before Client::load, so the library uses the prepared root and
        // lock folders.
        setenv("FIREBIRD", (x.scratch + "/root").c_str(), 1);
        setenv("FIREBIRD_LOCK", (x.scratch + "/lock").c_str(), 1);
        auto c = tavo::fb::Client::load("/usr/lib/x86_64-linux-gnu/libfbclient.so.2");
        if (!c) throw std::runtime_error(c.error().message);
        x.client = *c;
        x.params.database = x.scratch + "/bench.fdb";
        x.params.user = "SYSDBA";
        // embeddedOnly on the layer side matches the bare loop's "Providers=Engine12", so both
        // write through the embedded engine.
        x.params.embeddedOnly = true;
        tavo::fb::CreateParams cp;
        cp.forcedWrites = false;
        auto conn = tavo::fb::Connection::create(x.client, x.params, cp);
        if (!conn) throw std::runtime_error(conn.error().message);
        if (!conn->execute("CREATE TABLE T (K INTEGER, B BLOB SUB_TYPE 0)")) throw std::runtime_error("table");
        x.data.resize(kRowBytes);
        // Seed 1 makes every run write the same bytes. 4 MiB is a multiple of 8, so the loop fills
        // every byte with no tail left over.
        std::mt19937_64 rng(1);
        for (std::size_t i = 0; i + 8 <= x.data.size(); i += 8) {
            auto v = rng();
            std::memcpy(x.data.data() + i, &v, 8);
        }
        return x;
    }();
    return e;
}

// DELETE marks the rows, and the COUNT(*) scan then visits the deleted versions. That work falls
// inside each benchmark's paused section instead of slowing the next pass's inserts.
void emptyTable(tavo::fb::Connection& c) {
    if (!c.execute("DELETE FROM T")) throw std::runtime_error("delete");
    if (!c.query("SELECT COUNT(*) FROM T")) throw std::runtime_error("sweep");
}

void BM_Layer(benchmark::State& state) {
    auto& e = env();
    auto conn = tavo::fb::Connection::attach(e.client, e.params);
    if (!conn) { state.SkipWithError(conn.error().message.c_str()); return; }
    // One parameter vector is reused: only the key changes between rows, and the blob value keeps
    // the same 4 MiB payload.
    std::vector<tavo::fb::Value> row{tavo::fb::Value::ofInt(0), tavo::fb::Value::ofBlob(e.data)};
    for (auto _ : state) {
        for (int k = 0; k < kRows; ++k) {
            row[0].integer = k;
            if (!conn->execute("INSERT INTO T VALUES (?, ?)", row)) { state.SkipWithError("insert"); return; }
        }
        state.PauseTiming();
        emptyTable(*conn);
        state.ResumeTiming();
    }
    // Bytes counted are iterations × 16 × 4 MiB, the same formula as the bare loop, so the two
    // rates compare directly.
    state.SetBytesProcessed(state.iterations() * kRows * static_cast<int64_t>(kRowBytes));
}

void BM_BareLoop(benchmark::State& state) {
    using namespace Firebird;
    auto& e = env();
    // The same clean-up as the layer's run, so that garbage collection
    // lands outside the timed part in both.
    auto cleaner = tavo::fb::Connection::attach(e.client, e.params);
    if (!cleaner) { state.SkipWithError(cleaner.error().message.c_str()); return; }
    IMaster* master = e.client->master();
    // ThrowStatusWrapper turns any error reported by a call below into a thrown exception.
    ThrowStatusWrapper st(master->getStatus());
    // The connection block holds user, WIN1252 character set, dialect 3 and a provider restricted
    // to the embedded engine.
    IXpbBuilder* dpb = e.client->util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
    IAttachment* att = e.client->provider()->attachDatabase(&st, e.params.database.c_str(), dpb->getBufferLength(&st),
                                                            dpb->getBuffer(&st));
    dpb->dispose();
    // One transaction parameter block (write, read committed, record version, wait) is built once
    // and reused for every row's transaction.
    IXpbBuilder* tpb = e.client->util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&st, isc_tpb_write);
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
    tpb->insertTag(&st, isc_tpb_wait);
    struct Msg {
        ISC_LONG k;
        short kNull;
        ISC_QUAD b;
        short bNull;
    };
    // Two input parameters. SQL_LONG + 1 and SQL_BLOB + 1 are the odd type codes that mark a
    // column as nullable, which gives each parameter a null indicator. Field offsets come from
    // meta, not from a struct layout.
    IMetadataBuilder* mb = master->getMetadataBuilder(&st, 2);
    mb->setType(&st, 0, SQL_LONG + 1);
    mb->setLength(&st, 0, sizeof(ISC_LONG));
    mb->setType(&st, 1, SQL_BLOB + 1);
    mb->setLength(&st, 1, sizeof(ISC_QUAD));
    IMessageMetadata* meta = mb->getMetadata(&st);
    mb->release();
    // One message buffer, sized by the metadata and reused for every row.
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    const char* sql = "INSERT INTO T VALUES (?, ?)";
    for (auto _ : state) {
        for (int k = 0; k < kRows; ++k) {
            // A transaction per row, so each commit also pays for its own write-out.
            ITransaction* tra = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
            ISC_QUAD id{};
            IBlob* blob = att->createBlob(&st, tra, &id, 0, nullptr);
            // 65,535 bytes is the largest segment. 4,194,304 bytes gives 64 full segments
            // (4,194,240 bytes) plus a final 64-byte one, so 65 putSegment calls.
            for (std::size_t pos = 0; pos < e.data.size(); pos += 65535) {
                auto n = std::min<std::size_t>(65535, e.data.size() - pos);
                blob->putSegment(&st, static_cast<unsigned>(n), e.data.data() + pos);
            }
            blob->close(&st);
            // The INSERT is prepared in dialect 3 inside each row's transaction and freed after it
            // runs, so preparing is timed once per row.
            IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
            ISC_LONG key = k;
            std::memcpy(buf.data() + meta->getOffset(&st, 0), &key, sizeof key);
            std::memcpy(buf.data() + meta->getOffset(&st, 1), &id, sizeof id);
            // A null indicator of 0 marks both parameters as present.
            short notNull = 0;
            std::memcpy(buf.data() + meta->getNullOffset(&st, 0), &notNull, sizeof notNull);
            std::memcpy(buf.data() + meta->getNullOffset(&st, 1), &notNull, sizeof notNull);
            stmt->execute(&st, tra, meta, buf.data(), nullptr, nullptr);
            stmt->free(&st);
            tra->commit(&st);
        }
        state.PauseTiming();
        emptyTable(*cleaner);
        state.ResumeTiming();
    }
    // Cleanup runs outside the timing loop: metadata, parameter block, attachment, then the status
    // object.
    meta->release();
    tpb->dispose();
    att->detach(&st);
    st.dispose();
    state.SetBytesProcessed(state.iterations() * kRows * static_cast<int64_t>(kRowBytes));
}

}  // namespace

// A fixed 8 iterations × 3 repetitions gives both benchmarks the same amount of work, with the
// bare loop registered to run first.
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);
BENCHMARK(BM_Layer)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);
BENCHMARK_MAIN();
