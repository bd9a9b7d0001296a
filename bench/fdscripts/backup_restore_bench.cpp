// Backup and restore of a 200 MiB database: TFDScripts::execBackup and
// execRestore against Debian's gbak through the same services manager
// ("-se host/port:service_mgr"), on the same database of the same private
// server (scripts/firebird-server.sh), alternating in each round so that the
// disk's and the server's state favour neither. Both run verbose (the
// toolkit's backup and restore always do), and gbak is also timed without -v.
//
// Prints each round and the median ratio toolkit / gbak per operation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fdscripts/fd_scripts.hpp"
#include "firebird/connection.hpp"
#include "support/script_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Each timed step starts with the earlier steps' files on disk, so that
// their write-back does not land inside the next one's time.
double seconds(const std::function<void()>& f) {
    // A failing sync throws to the handler in main rather than timing a step with writes still
    // pending. The clock starts only after sync returns, so the flush itself is never counted.
    if (std::system("sync") != 0) throw std::runtime_error("sync failed");
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Turns a failed step into an exception carrying the text in what. The handler at the end of main
// prints it and makes the exit code 1.
void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// Takes its argument by value, so sorting leaves the caller's vector in its order. An odd count
// picks the middle value; an even count averages the two middle ones, for example {1, 3, 4, 9}
// gives (3 + 4) / 2 = 3.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Number of rounds comes from the first argument, default 5.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    // The project's private server, stopped and its folder removed at the end.
    tavo::test::ScriptServer server("firebird-server.sh");
    // A non-empty failure() means the server did not come up, so the program exits with 1 before
    // touching anything else.
    if (!server.failure().empty()) {
        std::fprintf(stderr, "benchmark failed: %s\n", server.failure().c_str());
        return 1;
    }
    std::string scratch = server.dir();
    scratch.pop_back();  // the paths below add their own "/"
    const std::string password = std::getenv("FIREBIRD_ADMIN_PASSWORD") ? std::getenv("FIREBIRD_ADMIN_PASSWORD")
                                                                        : "masterkey";
    const std::string lib = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
    int rc = 0;
    try {
        // The server's FIREBIRD and FIREBIRD_LOCK values are exported before the client library is
        // loaded below. That way, the library uses the same root and lock folders as the server.
        std::map<std::string, std::string> kv{
            {"FIREBIRD", server.value("FIREBIRD")}, {"FIREBIRD_LOCK", server.value("FIREBIRD_LOCK")}};
        setenv("FIREBIRD", kv["FIREBIRD"].c_str(), 1);
        setenv("FIREBIRD_LOCK", kv["FIREBIRD_LOCK"].c_str(), 1);
        // The "address/port" form is used both for the database path here and for gbak's -se
        // service manager below.
        const std::string host = "127.0.0.1/" + server.value("PORT");
        const std::string source = scratch + "/source.fdb";

        // 200 MiB of rows that the record compression cannot shrink.
        auto client = tavo::fb::Client::load(lib);
        check(bool(client), "client library");
        {
            // The source database is created through the server (host:path) with 8 KiB pages, and
            // forced writes are off so that filling it is quick.
            auto conn = tavo::fb::Connection::create(*client, {.database = host + ":" + source, .user = "SYSDBA",
                                                               .password = password},
                                                     {.pageSize = 8192, .defaultCharset = "WIN1252",
                                                      .forcedWrites = false});
            check(bool(conn), conn ? "" : conn.error().message);
            check(bool(conn->execute("CREATE TABLE T (ID INTEGER, S VARCHAR(8000) CHARACTER SET OCTETS)")), "table");
            const auto sized = [&] { return std::filesystem::file_size(source); };
            // Batches of 1,000 rows are added until the file reaches 200u << 20 = 209,715,200
            // bytes. GEN_UUID yields 16 octets, so each row's inner loop stops after 494 UUIDs at
            // 7,904 bytes, under the 8,000-byte column. Size is checked only between batches, so
            // the file can end up to one batch over.
            for (int batch = 0; sized() < 200u << 20; ++batch) {
                auto r = conn->execute(
                    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE S VARCHAR(8000) CHARACTER SET OCTETS; BEGIN "
                    "WHILE (I < 1000) DO BEGIN S = ''; WHILE (CHAR_LENGTH(S) < 7900) DO S = S || GEN_UUID(); "
                    "INSERT INTO T VALUES (:I, :S); I = I + 1; END END");
                check(bool(r), r ? "" : r.error().message);
            }
            std::printf("database: %.1f MiB\n", static_cast<double>(sized()) / (1 << 20));
        }

        // Each call makes its own TFDScripts bound to one database. The connection fields are
        // filled first, then setParamsConfig is called, and a false result aborts the run.
        auto toolkit = [&](const std::string& database) {
            auto fd = std::make_unique<tavo::TFDScripts>(scratch, password);
            fd->_paramsConfig.Server_Port_Database = host + ":" + database;
            fd->_paramsConfig.User_Name = "SYSDBA";
            fd->_paramsConfig.Password = password;
            fd->_paramsConfig.ClientLib = lib;
            check(bool(fd->setParamsConfig()), "settings");
            return fd;
        };
        // Two instances, created once and reused every round: one backs up the source, the other
        // restores into restored_toolkit.fdb.
        auto fromSource = toolkit(source);
        auto intoTarget = toolkit(scratch + "/restored_toolkit.fdb");
        // gbak gets FIREBIRD through a shell prefix, so it runs against the same root as the
        // server.
        const std::string env = "FIREBIRD='" + kv["FIREBIRD"] + "' ";
        const std::string gbak = env + "gbak -se '" + host + ":service_mgr' -user SYSDBA -password '" + password + "' ";
        // Discards the command's standard output; a non-zero exit status throws with the command
        // text.
        auto sh = [](const std::string& cmd) { check(std::system((cmd + " >/dev/null").c_str()) == 0, cmd); };

        std::vector<double> ratioBackup, ratioRestore, ratioBackupQuiet, ratioRestoreQuiet;
        std::printf("round  backup: toolkit  gbak -v  gbak   restore: toolkit  gbak -v  gbak   (seconds)\n");
        for (int round = 1; round <= rounds; ++round) {
            std::vector<std::string> lines;
            // lines collects the toolkit's progress output from both its backup and its restore in
            // this round, and only its count is printed.
            double tb = 0, gb = 0, gbq = 0, tr = 0, gr = 0, grq = 0;
            // Alternate which side goes first.
            auto toolkitBackup = [&] {
                tb = seconds([&] {
                    auto r = fromSource->execBackup(scratch + "/toolkit.fbk", false, &lines);
                    check(r && *r, r ? "backup" : r.error().message);
                });
            };
            auto gbakBackup = [&] {
                // gbak backs up twice, verbose then quiet, each into its own file. Only gbak.fbk
                // is restored later.
                gb = seconds([&] { sh(gbak + "-b -v '" + source + "' '" + scratch + "/gbak.fbk'"); });
                gbq = seconds([&] { sh(gbak + "-b '" + source + "' '" + scratch + "/gbak_quiet.fbk'"); });
            };
            auto toolkitRestore = [&] {
                tr = seconds([&] {
                    auto r = intoTarget->execRestore(scratch + "/toolkit.fbk", false, &lines);
                    check(r && *r, r ? "restore" : r.error().message);
                });
            };
            auto gbakRestore = [&] {
                gr = seconds([&] {
                    // -rep replaces restored_gbak.fdb, so the quiet restore overwrites the verbose
                    // one. Both read the verbose backup.
                    sh(gbak + "-rep -use_all_space -v '" + scratch + "/gbak.fbk' '" + scratch + "/restored_gbak.fdb'");
                });
                grq = seconds([&] {
                    sh(gbak + "-rep -use_all_space '" + scratch + "/gbak.fbk' '" + scratch + "/restored_gbak.fdb'");
                });
            };
            // Odd rounds run the toolkit first, even rounds run gbak first. In both orders, each
            // restore comes after the backup it reads in the same round.
            if (round % 2) {
                toolkitBackup(), gbakBackup(), toolkitRestore(), gbakRestore();
            } else {
                gbakBackup(), toolkitBackup(), gbakRestore(), toolkitRestore();
            }
            std::printf("%5d  %15.2f  %7.2f  %5.2f  %16.2f  %7.2f  %5.2f   (%zu progress lines)\n", round, tb, gb, gbq,
                        tr, gr, grq, lines.size());
            // The toolkit's time is divided by gbak's, so a ratio above 1 means the toolkit was
            // slower. The toolkit is compared with both the verbose and the quiet gbak.
            ratioBackup.push_back(tb / gb);
            ratioBackupQuiet.push_back(tb / gbq);
            ratioRestore.push_back(tr / gr);
            ratioRestoreQuiet.push_back(tr / grq);
        }
        std::printf("median ratio toolkit/gbak -v: backup %.3f, restore %.3f\n", median(ratioBackup),
                    median(ratioRestore));
        std::printf("median ratio toolkit/gbak (no -v): backup %.3f, restore %.3f\n", median(ratioBackupQuiet),
                    median(ratioRestoreQuiet));
    } catch (const std::exception& e) {
        // Any thrown step ends every remaining round. The server object lives outside the try, so
        // it is still destroyed on return.
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
