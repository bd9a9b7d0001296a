// One transfer through the project's transfer windows, for whole-process
// comparisons with the curl command (time and peak memory).
//   transfer_fetch [--sha256] [--retries N] http URL DEST
//   transfer_fetch [--sha256] [--retries N] ftp HOST PORT FOLDER_FILE_NAME DEST_FOLDER
//       (first server's account from TAVO_SERVIDOR_1_FTP_USUARIO / _SENHA)
// --sha256 digests the file on the way and prints the digest; --retries sets
// [TRANSFERENCIA] TENTATIVAS (default 0) with no pause. Run-log lines go to stdout.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/event_log.hpp"
#include "base/service_config.hpp"
#include "platform/clock.hpp"
#include "platform/event_loop.hpp"
#include "transfer/ftp_download_window.hpp"
#include "transfer/http_download_window.hpp"

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

int main(int argc, char** argv) {
    using namespace tavo;
    ServiceConfig config;
    config.transferRetries = 0;
    config.retryPauseSeconds = 0;
    MemoryEventLog log;
    SystemClock clock;
    EventLoop loop(clock);
    TransferEnvironment transfer(config, log, clock);
    transfer.loop = &loop;
    transfer.runNote = [](const std::string& l) { std::printf("%s\n", l.c_str()); };
    while (argc > 1 && std::string(argv[1]).rfind("--", 0) == 0) {
        const std::string opt = argv[1];
        if (opt == "--sha256") {
            transfer.onDigest = [](const std::string&, const std::string& sha) { std::printf("sha256 %s\n", sha.c_str()); };
        } else if (opt == "--retries" && argc > 2) {
            config.transferRetries = std::atoi(argv[2]);
            --argc;
            ++argv;
        } else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 2;
        }
        --argc;
        ++argv;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "http" && argc == 4) {
        TFrmDownload w(transfer);
        w.tLinkArquivo = argv[2];
        w.tLocalArquivo = argv[3];
        w.tNomeArquivo = "bench";
        w.Show();
    } else if (mode == "ftp" && argc == 6) {
        config.servers[0].ftpHost = argv[2];
        config.servers[0].ftpPort = std::atoi(argv[3]);
        config.servers[0].ftpUser = env("TAVO_SERVIDOR_1_FTP_USUARIO");
        config.servers[0].ftpPassword = env("TAVO_SERVIDOR_1_FTP_SENHA");
        TFrmDownloadFTP w(transfer);
        w.timerInterval = w.connectedPause = std::chrono::milliseconds(0);
        w.Passive = true;
        w.FTP_SERVER = argv[2];
        w.ARQUIVO = argv[4];
        w.CAMINHO = argv[5];
        w.ShowModal();
        if (w.lastError()) log.errors.push_back(*w.lastError());
    } else {
        std::fprintf(stderr, "usage: %s http URL DEST | ftp HOST PORT FILE DEST_FOLDER\n", argv[0]);
        return 2;
    }
    for (const auto& e : log.errors) std::fprintf(stderr, "%s\n", e.c_str());
    return log.errors.empty() ? 0 : 1;
}
