#pragma once
// The FTP progress window, kept as an object with the state a person would
// see. DOWNLOAD_ARQUIVO fetches one file from the chosen server's package
// folder (or VERSAO.XML from its base folder), keeping the previous copy under
// "<name>_old" until the transfer has ended: a failed or cancelled transfer
// puts the previous copy back. The window returns no result; the caller
// judges by the local file (and, on success, tidies the "_old" copy).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/service_settings.hpp"
#include "transfer/transfer_environment.hpp"

namespace tavo {

namespace detail {
class CurlSession;
}

// "%2d:%2d:%2d" of a number of seconds (hours may take more than two places).
std::string formatTimeLeft(std::uint64_t seconds);

class TFrmDownloadFTP {
public:
    explicit TFrmDownloadFTP(const TransferEnvironment& env);
    ~TFrmDownloadFTP();
    TFrmDownloadFTP(const TFrmDownloadFTP&) = delete;
    TFrmDownloadFTP& operator=(const TFrmDownloadFTP&) = delete;

    // Given by the caller.
    std::string ARQUIVO;     // the same name locally and on the server
    std::string FTP_SERVER;  // FTP host of the chosen server
    std::string CAMINHO;     // local folder, ending with its separator
    std::string ftpPortaProxy;
    std::string ftpServidorProxy;
    std::string ftpUsuarioProxy;
    std::string ftpSenhaProxy;
    bool Passive = false;    // the client's passive mode (a proxy port forces it on)

    // What the window shows.
    static constexpr const char* kCaption = "[FTP - Download]";
    std::string lbl_1 = "Conectando ao Servidor FTP";
    std::string lbl_2 = "...";
    std::string statusPanel1;
    std::int64_t progressMax = 0;
    std::int64_t progressPosition = 0;
    bool bitPararEnabled = true;
    bool closed = false;
    std::optional<std::string> messageBox;  // "Download Cancelado!" after a cancel

    // Delays a person would see: the timer that starts the transfer and the
    // pause after "Conectado ao servidor". Pending events run meanwhile.
    std::chrono::milliseconds timerInterval{500};
    std::chrono::milliseconds connectedPause{1000};

    // Shows the window: clears the cancel flag, waits for the timer, runs
    // DOWNLOAD_ARQUIVO and returns when the window has closed itself.
    void ShowModal();
    void DOWNLOAD_ARQUIVO();
    void BitPararClick();  // the cancel button
    bool cancelRequested() const { return cancel_; }

    // Progress and status of the FTP client.
    void IdFTP1WorkBegin(std::int64_t expected);
    void IdFTP1Work(bool download, std::int64_t received);
    void IdFTP1WorkEnd();
    void IdFTP1Status(const std::string& text);
    void IdFTP1Disconnected();

    std::uint32_t BytesToTransfer = 0;
    double averageSpeedKBs() const { return speed_; }
    // The error of the guarded part (not reported to the event log: the caller
    // judges by the file), for callers that keep a run log.
    const std::optional<std::string>& lastError() const { return lastError_; }

private:
    void wait(std::chrono::milliseconds d);
    void processPending();

    const TransferEnvironment& env_;
    std::unique_ptr<detail::CurlSession> IdFTP1;
    Clock::Monotonic STime{};
    double speed_ = 0;
    bool cancel_ = false;
    std::optional<std::string> lastError_;
};

// The calling sequence of the download loop: proxy fields from the settings,
// passive mode from OPC_PASSIVO, folder, file and host; shown modally; destroyed.
void downloadWithFtpWindow(const TransferEnvironment& env, const ServiceSettings& settings, const std::string& caminho,
                           const std::string& arquivo, const std::string& ftpServer);

}  // namespace tavo
