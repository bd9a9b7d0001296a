#pragma once
// The transfer module: an HTTP client and an FTP client with the proxy setup,
// the in-use check and the operations DownloadHTTP, CabecalhoHTTP and
// DownloadFTP. It lives for one transfer (or, for DownloadFTP, as long as its
// owner wants the FTP connection kept).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "transfer/transfer_environment.hpp"

namespace tavo {

namespace detail {
class CurlSession;
}

inline constexpr std::string_view kInUseMessage =
    "O download não será iniciado enquanto o Programa estiver sendo Utilizado";

// libcurl's version and its TLS library, as the loaded library reports them.
std::string transferLibraryVersion();

// The request headers every HTTP fetch sends.
inline constexpr std::string_view kHttpAccept = "text/html, */*";
inline constexpr std::string_view kHttpUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr std::string_view kHttpCacheControl = "no-store";
inline constexpr std::string_view kHttpContentType = "text/html";

// Deletes an existing destination. When it cannot be deleted: an error with
// kInUseMessage, unless `silencio`, in which case the file is left in place.
Expected<void> checkDestinationNotInUse(const std::string& path, bool silencio);

// The proxy port rule: blank means 80; otherwise a whole number 1..65535.
Expected<long> proxyPortFromText(std::string_view text);

class TdmDownload {
public:
    explicit TdmDownload(const TransferEnvironment& env);
    ~TdmDownload();
    TdmDownload(const TdmDownload&) = delete;
    TdmDownload& operator=(const TdmDownload&) = delete;

    // Proxy values as typed in the settings; DataModuleCreate applies them.
    std::string vPortaProxy;
    std::string vServidorProxy;
    std::string vUsuarioProxy;
    std::string vSenhaProxy;
    int vFTPTipo = 0;  // FTP proxy kind; 0 = none (the only kind used)

    bool Silencio = false;   // a destination that cannot be deleted does not stop a transfer
    std::string SiglaSite;   // site folder code of DownloadFTP
    bool Teste = false;      // DownloadFTP uses the site's test folder

    double DataSite() const { return dataSite_; }       // last-modified (day fraction, local time), 0 until known
    std::int32_t Tamanho() const { return tamanho_; }   // remote size, 0 until known
    // Tries the last DownloadHTTP or DownloadFTP made (see [TRANSFERENCIA] TENTATIVAS).
    int tentativas() const { return tentativas_; }

    // Progress of either client. Byte counts are 64-bit.
    std::function<void(std::int64_t expected)> OnWorkBegin;
    std::function<void(std::int64_t received)> OnWork;
    std::function<void()> OnWorkEnd;

    // The proxy setup. Without a proxy host the HTTP client goes direct and the
    // FTP client is active; with one, HTTP goes through it with Basic
    // authentication and FTP is passive. A port that is not a whole number
    // fails.
    Expected<void> DataModuleCreate();
    bool ftpPassive() const { return ftpPassive_; }
    long httpProxyPort() const { return httpProxyPort_; }

    // GET url into arq, arq replaced only by a whole body.
    Expected<void> DownloadHTTP(const std::string& url, const std::string& arq);
    // HEAD url: Tamanho and DataSite, each 0 unless this reply told it.
    Expected<void> CabecalhoHTTP(const std::string& url);
    // Fetches a file of the first server's site tree; the connection and its
    // folder are kept for the next call.
    Expected<void> DownloadFTP(const std::string& url, const std::string& arq);

    void disconnectHTTP();

private:
    struct Hooks;
    Hooks makeHooks() const;

    const TransferEnvironment& env_;
    std::unique_ptr<detail::CurlSession> http_;
    std::unique_ptr<detail::CurlSession> ftp_;
    bool ftpPassive_ = false;
    bool useProxy_ = false;
    long httpProxyPort_ = 0;
    bool ftpReady_ = false;
    std::string ftpFolderUrl_;
    double dataSite_ = 0;
    std::int32_t tamanho_ = 0;
    int tentativas_ = 0;
};

// The run-log line for a transfer that took more than one try; empty otherwise.
std::string textoDeTentativas(std::string_view arquivo, int tentativas, bool chegou);

}  // namespace tavo
