/*
 * Runs one FTP download behind a progress-window object. ShowModal resets the cancel and close
 * state, waits the timer interval while pending events run, then calls DOWNLOAD_ARQUIVO. That
 * method wires the session's hooks to the IdFTP1Work handlers, connects and changes to the server
 * folder, moves the existing local copy aside to "_old", fetches the file, and renames the old
 * copy back when the guarded part throws. The handlers keep the visible labels, speed and progress
 * fields and push snapshots to the environment's display, while BitPararClick only sets the flag
 * that the abort hook polls.
 */
#include "transfer/ftp_download_window.hpp"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/event_loop.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/download_module.hpp"
#include "transfer/download_servers.hpp"
#include "transfer/progress_text.hpp"

namespace tavo {

namespace fs = std::filesystem;

// Hours are not reduced modulo 24, and each field is padded with spaces, not zeros, to two places:
// 3725 seconds gives " 1: 2: 5".
std::string formatTimeLeft(std::uint64_t seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2llu:%2llu:%2llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return buf;
}

// The session is owned by the window and lives as long as it does; env_ is held by reference, so
// the environment must outlive the window.
TFrmDownloadFTP::TFrmDownloadFTP(const TransferEnvironment& env)
    : env_(env), IdFTP1(std::make_unique<detail::CurlSession>()) {}

TFrmDownloadFTP::~TFrmDownloadFTP() = default;

void TFrmDownloadFTP::processPending() {
    if (env_.loop) env_.loop->processPending();
}

// Real time, not the injected clock: these are pauses a person would see.
void TFrmDownloadFTP::wait(std::chrono::milliseconds d) {
    // Sleeps in slices of at most 20 ms, shortened at the end so the deadline is not overshot, and
    // runs pending events between slices so a cancel click can land during the pause.
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        processPending();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    }
}

void TFrmDownloadFTP::ShowModal() {
    // lbl_2 shows the requested name until DOWNLOAD_ARQUIVO replaces it with the size line.
    lbl_2 = ARQUIVO;
    cancel_ = false;
    bitPararEnabled = true;
    closed = false;
    wait(timerInterval);
    DOWNLOAD_ARQUIVO();
}

// Only raises the flag: the session sees it through the abort hook at its next poll, and after
// fetchToFile returns DOWNLOAD_ARQUIVO turns it into the cancel message.
void TFrmDownloadFTP::BitPararClick() {
    cancel_ = true;
    bitPararEnabled = false;
}

void TFrmDownloadFTP::DOWNLOAD_ARQUIVO() {
    // Both results are cleared first so that they describe only this run.
    lastError_.reset();
    messageBox.reset();
    // local may be rebuilt below for VERSAO.XML; name keeps the name as given, which is
    // lower-cased for the server path and used as given in logs and snapshots.
    std::string local = CAMINHO + ARQUIVO;
    const std::string name = ARQUIVO;
    // A local copy, so forcing passive for a proxy port leaves the Passive field unchanged.
    bool passive = Passive;

    // The client's notifications drive this window.
    detail::FetchHooks hooks;
    hooks.begin = [this](std::int64_t e) { IdFTP1WorkBegin(e); };
    hooks.work = [this](std::int64_t n) { IdFTP1Work(true, n); };
    hooks.end = [this] { IdFTP1WorkEnd(); };
    hooks.idle = [this] { processPending(); };
    // Polled by the session: either a cancel click or a stop request of the event loop ends the
    // transfer.
    hooks.abort = [this] { return cancel_ || (env_.loop && env_.loop->stopRequested()); };

    // Called once after both try blocks, so it runs whether the transfer succeeded or either catch
    // took over; the finished snapshot tells the display that this file is done.
    auto closeWindow = [&] {
        IdFTP1->disconnect();
        IdFTP1Disconnected();
        closed = true;
        if (env_.display) {
            TransferSnapshot done;
            done.file = name;
            done.finished = true;
            env_.display->update(done);
        }
    };

    // Connecting, logging in and changing folder: failures go to the event
    // log; no local file has been touched yet.
    try {
        // Only the port field is checked here: a value that is not an integer, such as "80a",
        // fails the whole download before any connection, and the outer catch logs it.
        if (!trim(ftpPortaProxy).empty()) {
            auto port = tryStrToInt(trim(ftpPortaProxy));
            if (!port) throw ConversionError("'" + trim(ftpPortaProxy) + "' is not a valid integer value");
            // The proxy values would need a proxy kind, which is none: the
            // connection stays direct, but passive as a proxy requires.
            passive = true;
        }
        const FtpSite site = ftpSiteFor(env_.config, FTP_SERVER);
        std::string folder;
        // Compared upper-cased, so "versao.xml" also takes the base-folder path, and local is then
        // rebuilt with the upper-case name; every other file is looked up in the "tavo8zip/"
        // subfolder, and the whole folder path is lower-cased.
        if (upperAscii(ARQUIVO) != "VERSAO.XML") {
            folder = lowerAscii(site.baseFolder + "tavo8zip/");
        } else {
            local = CAMINHO + "VERSAO.XML";
            folder = lowerAscii(site.baseFolder);
        }
        IdFTP1->configure(detail::ftpSessionOptions(env_, site.user, site.password, passive));
        const std::string folderUrl = ftpFolderUrl(site.host, site.port, folder);
        IdFTP1Status("Connecting to " + site.host + ".");
        // A failed changeDir throws into the outer catch, which logs the error while the local
        // file is still untouched.
        if (auto r = IdFTP1->changeDir(folderUrl, hooks); !r) throw std::runtime_error(r.error().message);
        IdFTP1Status("Connected.");

        // The guarded part: whatever fails, the previous copy comes back.
        const std::string oldCopy = trim(local) + "_old";
        try {
            std::error_code ec;
            // A stale _old from an earlier run is removed first so the rename does not meet an
            // existing target; error codes are passed, so neither step throws.
            if (fs::exists(fs::symlink_status(pathOf(oldCopy), ec))) fs::remove(pathOf(oldCopy), ec);
            fs::rename(pathOf(trim(local)), pathOf(oldCopy), ec);  // nothing to keep on a first download
            // The fetch steps run only while the session reports a connection.
            if (IdFTP1->connected()) {
                lbl_1 = "Conectado ao servidor";
                wait(connectedPause);
                lbl_1 = "Fazendo o download da atualização...";
                fs::remove(pathOf(local), ec);
                const std::string fileUrl = folderUrl + encodeUrlPath(lowerAscii(name));
                auto info = IdFTP1->head(fileUrl, hooks);
                if (!info) throw std::runtime_error(info.error().message);
                // A negative size from head counts as 0, and the size is capped at UINT32_MAX for
                // BytesToTransfer, which IdFTP1WorkBegin falls back on when the session announces
                // no length.
                const std::int64_t size = std::max<std::int64_t>(info->size, 0);
                lbl_2 = "Tamanho do arquivo " + lowerAscii(name) + " " + std::to_string(size) + " byte(s)";
                processPending();
                BytesToTransfer = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
                auto r = IdFTP1->fetchToFile(fileUrl, local, hooks);
                // The retries note is built whether or not the fetch worked and is sent only when
                // it is non-empty and a runNote sink exists; the digest callback gets the
                // session's SHA-256 only on success.
                const std::string tentativas = textoDeTentativas(lowerAscii(name), IdFTP1->lastTries(), static_cast<bool>(r));
                if (!tentativas.empty() && env_.runNote) env_.runNote(tentativas);
                if (r && env_.onDigest) env_.onDigest(local, IdFTP1->lastSha256());
                // Cancel is checked before the fetch result, so a cancelled transfer reports the
                // cancel message even when fetchToFile also failed; the throw sends it to the
                // inner catch.
                if (cancel_) {
                    messageBox = "Download Cancelado!";
                    env_.eventLog.info("Download Cancelado! (" + name + ")");
                    throw std::runtime_error("Download Cancelado!");
                }
                if (!r) throw std::runtime_error(r.error().message);
            }
        } catch (const std::exception& e) {
            // Errors here go only into lastError_, not the event log, and the previous copy is
            // renamed back to local when it exists; on a first download there is none, so local
            // stays as the fetch left it.
            lastError_ = e.what();
            std::error_code ec;
            if (fs::exists(fs::symlink_status(pathOf(oldCopy), ec))) fs::rename(pathOf(oldCopy), pathOf(local), ec);
        }
    } catch (const std::exception& e) {
        // Failures before the guarded part, from the port check, site lookup, configure or
        // changeDir, are logged together with the server and file.
        lastError_ = e.what();
        env_.eventLog.error("FTP " + FTP_SERVER + ", " + name + ": " + e.what());
    }
    closeWindow();
}

// STime comes from the injected clock, unlike wait; progressMax falls back to BytesToTransfer when
// the session reports no positive length.
void TFrmDownloadFTP::IdFTP1WorkBegin(std::int64_t expected) {
    STime = env_.clock.monotonicNow();
    progressMax = expected > 0 ? expected : static_cast<std::int64_t>(BytesToTransfer);
    speed_ = 0;
}

void TFrmDownloadFTP::IdFTP1Work(bool download, std::int64_t received) {
    try {
        // speed_ is the average KB/s since WorkBegin: 512000 bytes after 2 s gives 250 KB/s, and
        // with progressMax 1024000 the time left is 500 KB / 250 = 2 s, shown as " 0: 0: 2".
        const auto elapsed = env_.clock.monotonicNow() - STime;
        const double t = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) / 1000.0;
        // Below one millisecond t is 0, and the previous speed is kept rather than dividing by
        // zero.
        if (t > 0) speed_ = (static_cast<double>(received) / 1024.0) / t;
        std::string timeText;
        std::optional<double> secondsLeft;
        if (speed_ > 0) {
            const double left = static_cast<double>(progressMax - received) / 1024.0 / speed_;
            // A negative time left, when more arrived than expected, is shown as zero, while the
            // snapshot below gets the unclamped value.
            const auto r = static_cast<std::uint64_t>(std::max(0.0, left));
            timeText = "Tempo Restante " + formatTimeLeft(r);
            secondsLeft = left;
        }
        const std::string line = formatFixed2(speed_, env_.format) + " KB/s; " + timeText;
        statusPanel1 = (download ? "Download Velocidade : " : "Uploade Velocidade : ") + line;
        progressPosition = received;
        if (env_.display) {
            TransferSnapshot snap;
            snap.file = ARQUIVO;
            snap.received = received;
            snap.total = progressMax;
            snap.bytesPerSecond = speed_ * 1024.0;
            snap.secondsLeft = secondsLeft;
            env_.display->update(snap);
        }
        processPending();
    } catch (...) {
        // A progress step never breaks the transfer.
    }
}

// Resets the counters so that a later transfer in the same window starts from zero; statusPanel1
// keeps the completion text until the disconnect replaces it.
void TFrmDownloadFTP::IdFTP1WorkEnd() {
    statusPanel1 = "Transferência Completada.";
    BytesToTransfer = 0;
    progressPosition = 0;
    speed_ = 0;
}

void TFrmDownloadFTP::IdFTP1Status(const std::string& text) { statusPanel1 = text; }

void TFrmDownloadFTP::IdFTP1Disconnected() { statusPanel1 = "Desconectado."; }

// The window lives only for this call; the proxy server, user and password are stored, but
// DOWNLOAD_ARQUIVO reads only the proxy port.
void downloadWithFtpWindow(const TransferEnvironment& env, const ServiceSettings& settings, const std::string& caminho,
                           const std::string& arquivo, const std::string& ftpServer) {
    TFrmDownloadFTP window(env);
    window.ftpPortaProxy = settings.PORTA_SERVIDOR_PROX;
    window.ftpServidorProxy = settings.NOME_SERVIDOR_PROX;
    window.ftpUsuarioProxy = settings.USUARIO_SERVIDOR_PROX;
    window.ftpSenhaProxy = settings.SENHA_SERVIDOR_PROX;
    window.Passive = settings.OPC_PASSIVO;
    window.CAMINHO = caminho;
    window.ARQUIVO = arquivo;
    window.FTP_SERVER = ftpServer;
    window.ShowModal();
}

}  // namespace tavo
