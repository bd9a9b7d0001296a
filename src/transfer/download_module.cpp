/*
 * Implements the transfer module: free helpers check the destination, parse the proxy port and
 * compute retry pauses, and TdmDownload drives two CurlSession objects, one for HTTP and one for
 * FTP. DataModuleCreate should run first, since it turns the typed proxy settings into useProxy_,
 * httpProxyPort_ and ftpPassive_. Each HTTP call then reconfigures the HTTP session from those
 * values and the environment, while the FTP session is configured only when it is not yet set up
 * or has dropped. makeHooks bridges session progress to the OnWork callbacks and the environment's
 * event loop, and results land in tamanho_, dataSite_ and tentativas_.
 */
#include "transfer/download_module.hpp"

#include <ctime>
#include <filesystem>
#include <limits>

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/event_loop.hpp"
#include "platform/os_basics.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/download_servers.hpp"

namespace tavo {

namespace fs = std::filesystem;

// symlink_status makes a dangling symlink count as existing, so it is removed too. A missing path
// succeeds at once. With silencio, a failed removal is ignored and the old file stays.
Expected<void> checkDestinationNotInUse(const std::string& path, bool silencio) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(pathOf(path), ec))) return {};
    fs::remove(pathOf(path), ec);
    if (ec && !silencio) return unexpected(std::string(kInUseMessage));
    return {};
}

// Surrounding blanks are trimmed first, so " 8080 " yields 8080, while "0" or "70000" fail the
// range check.
Expected<long> proxyPortFromText(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return 80L;
    auto v = tryStrToInt(t);
    if (!v) return unexpected("'" + t + "' is not a valid integer value");
    if (*v < 1 || *v > 65535) return unexpected("the proxy port " + t + " is not between 1 and 65535");
    return static_cast<long>(*v);
}

// The pause doubles from firstPauseSeconds for each failure in a row and is capped at
// maxPauseSeconds, or at firstPauseSeconds if the cap is smaller. With first 5 and max 60, inARow
// 4 gives 5, 10, 20, 40 and returns 40 s. With inARow 6 the loop stops at 80, and min gives 60 s.
std::chrono::milliseconds retryPause(const TransferRetries& r, int inARow) {
    if (r.firstPauseSeconds <= 0 || inARow < 1) return std::chrono::milliseconds(0);
    std::int64_t seconds = r.firstPauseSeconds;
    for (int i = 1; i < inARow && seconds < r.maxPauseSeconds; ++i) seconds *= 2;
    return std::chrono::seconds(std::min<std::int64_t>(seconds, std::max(r.maxPauseSeconds, r.firstPauseSeconds)));
}

// Defined here so the public header need not see detail::FetchHooks.
struct TdmDownload::Hooks {
    detail::FetchHooks fetch;
};

TdmDownload::TdmDownload(const TransferEnvironment& env)
    : env_(env), http_(std::make_unique<detail::CurlSession>()), ftp_(std::make_unique<detail::CurlSession>()) {}

TdmDownload::~TdmDownload() = default;

// The port is parsed only when a proxy host is set, so a bad port with a blank host never fails.
Expected<void> TdmDownload::DataModuleCreate() {
    useProxy_ = !trim(vServidorProxy).empty();
    if (!useProxy_) {
        ftpPassive_ = false;
        httpProxyPort_ = 0;
        return {};
    }
    auto port = proxyPortFromText(vPortaProxy);
    if (!port) return unexpected(port.error());
    httpProxyPort_ = *port;
    // The FTP client would go through a proxy of kind vFTPTipo; kind 0 (the
    // only one callers set) means a direct connection, in passive mode.
    ftpPassive_ = true;
    return {};
}

// The lambdas capture this, so the hooks must not outlive the module; each callback is skipped
// while unset.
TdmDownload::Hooks TdmDownload::makeHooks() const {
    Hooks h;
    h.fetch.begin = [this](std::int64_t expected) { if (OnWorkBegin) OnWorkBegin(expected); };
    h.fetch.work = [this](std::int64_t n) { if (OnWork) OnWork(n); };
    h.fetch.end = [this] { if (OnWorkEnd) OnWorkEnd(); };
    h.fetch.idle = [this] { if (env_.loop) env_.loop->processPending(); };
    // A service being stopped must not wait for a long download.
    h.fetch.abort = [this] { return env_.loop && env_.loop->stopRequested(); };
    return h;
}

namespace {
// Partial files are kept only when they may age at least one day. The digest is computed only when
// someone receives it. The proxy fields stay empty without a proxy.
detail::SessionOptions httpOptions(const TransferEnvironment& env, bool useProxy, long port, const TdmDownload& m) {
    detail::SessionOptions o;
    o.timeouts = env.timeouts();
    o.retries = env.retries();
    o.keepPartial = env.config.partialMaxAgeDays > 0;
    o.computeSha256 = static_cast<bool>(env.onDigest);
    o.headers = {"Accept: " + std::string(kHttpAccept), "Cache-Control: " + std::string(kHttpCacheControl),
                 "Content-Type: " + std::string(kHttpContentType)};
    o.userAgent = std::string(kHttpUserAgent);
    o.useProxy = useProxy;
    if (useProxy) {
        o.proxyHost = trim(m.vServidorProxy);
        o.proxyPort = port;
        o.proxyUser = m.vUsuarioProxy;
        o.proxyPassword = m.vSenhaProxy;
    }
    return o;
}
}  // namespace

// The existing destination is deleted before the fetch, so a failed download leaves no file at arq
// unless Silencio let an undeletable one stay. The HTTP connection is closed after every download,
// success or not.
Expected<void> TdmDownload::DownloadHTTP(const std::string& url, const std::string& arq) {
    if (auto r = checkDestinationNotInUse(arq, Silencio); !r) return r;
    http_->configure(httpOptions(env_, useProxy_, httpProxyPort_, *this));
    const auto hooks = makeHooks();
    auto r = http_->fetchToFile(url, arq, hooks.fetch);
    // Recorded on failure too, so a caller can log the tries of an abandoned transfer.
    tentativas_ = http_->lastTries();
    if (r && env_.onDigest) env_.onDigest(arq, http_->lastSha256());
    disconnectHTTP();
    return r;
}

Expected<void> TdmDownload::CabecalhoHTTP(const std::string& url) {
    // A reply without Content-Length or Last-Modified (dynamic pages) must not
    // leave the previous file's values for a caller to compare against.
    tamanho_ = 0;
    dataSite_ = 0;
    http_->configure(httpOptions(env_, useProxy_, httpProxyPort_, *this));
    auto info = http_->head(url, makeHooks().fetch);
    if (!info) return unexpected(info.error());
    // A size above the int32 range is capped at 2147483647.
    if (info->size >= 0)
        tamanho_ = static_cast<std::int32_t>(std::min<std::int64_t>(info->size, std::numeric_limits<std::int32_t>::max()));
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets. If localTime fails, dataSite_
    // stays 0.
    if (info->modifiedUtc >= 0) {
        if (const auto local = os::localTime(info->modifiedUtc))
            dataSite_ = toDayFraction({local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                                       local->tm_min, local->tm_sec, 0});
    }
    return {};
}

void TdmDownload::disconnectHTTP() { http_->disconnect(); }

// Unlike DownloadHTTP, the FTP connection and folder are kept. Setup always uses the first
// server's host and account. With Teste the folder ends in "/teste", and ftpFolderUrl adds the
// closing slash.
Expected<void> TdmDownload::DownloadFTP(const std::string& url, const std::string& arq) {
    if (auto r = checkDestinationNotInUse(arq, Silencio); !r) return r;
    const auto hooks = makeHooks();
    if (!ftpReady_ || !ftp_->connected()) {
        const auto& first = env_.config.servers[0];
        ftp_->configure(detail::ftpSessionOptions(env_, first.ftpUser, first.ftpPassword, ftpPassive_));
        ftpFolderUrl_ = ftpFolderUrl(first.ftpHost, first.ftpPort,
                                     "/Contab_Corvanti/www/" + SiglaSite + (Teste ? "/teste" : "/"));
        if (auto r = ftp_->changeDir(ftpFolderUrl_, hooks.fetch); !r) return r;
        ftpReady_ = true;
    }
    // url is a path relative to the kept folder, encoded before it is appended.
    const std::string fileUrl = ftpFolderUrl_ + encodeUrlPath(url);
    auto info = ftp_->head(fileUrl, hooks.fetch);
    if (!info) return unexpected(info.error());
    // A size the server did not tell (-1) becomes 0.
    tamanho_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(info->size, 0, std::numeric_limits<std::int32_t>::max()));
    auto r = ftp_->fetchToFile(fileUrl, arq, hooks.fetch);
    tentativas_ = ftp_->lastTries();
    if (r && env_.onDigest) env_.onDigest(arq, ftp_->lastSha256());
    return r;
}

// ("a.zip", 3, true) gives "Transferência de a.zip concluída após 3 tentativas."; one try or none
// gives "".
std::string textoDeTentativas(std::string_view arquivo, int tentativas, bool chegou) {
    if (tentativas <= 1) return {};
    return "Transferência de " + std::string(arquivo) + (chegou ? " concluída após " : " abandonada após ") +
           std::to_string(tentativas) + " tentativas.";
}

}  // namespace tavo
