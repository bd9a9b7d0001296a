/*
 * Downloads a URL into a file through libcurl, keeping a partial file and an identity sidecar next
 * to the destination so a later try can resume. fetchToFile loops over tries. Each try reads the
 * sidecar (size plus ETag or Last-Modified for HTTP, size plus MDTM for FTP) and decides whether
 * to continue the partial file with Range and If-Range headers or an FTP REST, or to start from
 * zero. Impl::perform drives one request through a multi handle in short steps so the idle and
 * abort hooks keep running. During it, onHeader and judgeReply decide whether the reply's body may
 * extend the file, and onWrite appends the bytes, feeds the optional SHA-256 and reports progress.
 * On success the partial file is renamed onto dest; otherwise restarts, the retry policy and
 * keepPartial decide what is tried next and what is kept.
 */
#include "transfer/curl_session.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "base/files.hpp"
#include "platform/os_basics.hpp"
#include "base/text.hpp"
#include "transfer/sha256.hpp"

namespace tavo::detail {

namespace fs = std::filesystem;

// Example: "dir/pkg.zip" becomes "dir/.pkg.zip" followed by kPartialSuffix, a dot-prefixed name in
// the same folder as the destination, so the final rename stays inside one folder.
std::string partialPathFor(const std::string& dest) {
    return extractFilePath(dest) + "." + extractFileName(dest) + std::string(kPartialSuffix);
}
// The sidecar holding the RemoteIdentity text of the partial file; without it the partial bytes
// are not trusted for a resume.
std::string partialIdPathFor(const std::string& dest) {
    return extractFilePath(dest) + "." + extractFileName(dest) + std::string(kPartialIdSuffix);
}

namespace {

void globalInit() {
    static std::once_flag once;
    // std::call_once makes libcurl's global set-up run once per process, however many sessions or
    // threads there are.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errnoText(int e) { return std::strerror(e); }

std::int64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(pathOf(path), ec);
    // -1 when the file is missing or unreadable; callers treat any size of zero or less as nothing
    // kept.
    return ec ? -1 : static_cast<std::int64_t>(n);
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(pathOf(path), ec);
}

// What identifies the remote file a partial file's bytes came from.
struct RemoteIdentity {
    std::int64_t size = -1;
    std::string etag;          // HTTP
    std::string lastModified;  // HTTP, as the server wrote it
    std::int64_t mdtm = -1;    // FTP, seconds since 1970

    // The If-Range value: a strong ETag, else the date; a weak ETag cannot
    // vouch for bytes.
    std::string ifRange() const {
        // A strong ETag such as "\"abc\"" is used as is. A weak W/"abc" falls back to
        // Last-Modified, which may be empty.
        if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
        return lastModified;
    }
    // Both need a positive size, and HTTP also needs a non-empty If-Range validator, because the
    // server must be able to refuse a changed file.
    bool resumableHttp() const { return size > 0 && !ifRange().empty(); }
    bool resumableFtp() const { return size > 0 && mdtm >= 0; }

    std::string text() const {
        return "size=" + std::to_string(size) + "\netag=" + etag + "\nlast-modified=" + lastModified +
               "\nmdtm=" + std::to_string(mdtm) + "\n";
    }
    // Lines without '=' and unknown keys are skipped. A number that stoll cannot parse, or a
    // missing size line, makes the whole sidecar count as absent.
    static std::optional<RemoteIdentity> read(const std::string& path) {
        std::ifstream in(pathOf(path), std::ios::binary);
        if (!in) return std::nullopt;
        RemoteIdentity id;
        bool sized = false;
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            try {
                if (key == "size") {
                    id.size = std::stoll(value);
                    sized = true;
                } else if (key == "etag") {
                    id.etag = value;
                } else if (key == "last-modified") {
                    id.lastModified = value;
                } else if (key == "mdtm") {
                    id.mdtm = std::stoll(value);
                }
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        if (!sized) return std::nullopt;
        return id;
    }
    bool write(const std::string& path) const {
        std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
        out << text();
        out.close();
        // False when any write or the close failed, so a caller can tell an identity that never
        // reached the disk.
        return static_cast<bool>(out);
    }
};

// "bytes FIRST-LAST/TOTAL" -> FIRST and TOTAL.
bool parseContentRange(std::string_view v, std::int64_t& first, std::int64_t& total) {
    const std::string t = trim(v);
    if (!startsWithIgnoreCaseAscii(t, "bytes ")) return false;
    const auto dash = t.find('-'), slash = t.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
    try {
        first = std::stoll(t.substr(6, dash - 6));
        total = std::stoll(t.substr(slash + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool success(long status) { return status >= 200 && status < 300; }

// The state of one perform, reached from libcurl's callbacks.
struct Perform {
    const FetchHooks* hooks = nullptr;
    CURL* handle = nullptr;
    bool http = false;
    std::FILE* file = nullptr;   // where the body goes; nullptr: no body to keep
    std::int64_t offset = 0;     // bytes the file held before this request
    std::int64_t received = 0;   // bytes of this request's body
    bool begun = false;
    // Each status line overwrites this, so after interim replies only the final reply's status
    // remains.
    long status = 0;
    std::string statusLine;
    std::string writeError;
    bool aborted = false;
    // Resume (HTTP): what was asked for and what the reply says.
    bool resuming = false;
    RemoteIdentity stored;
    std::string partialPath;
    std::string idPath;
    std::string etag, lastModified, contentRange;
    std::int64_t contentLength = -1;
    bool mismatch = false;       // the reply's bytes must not be added to the file
    RemoteIdentity fresh;        // identity of the bytes now in the file
    GrowingFileSha256* sha = nullptr;  // digest of the bytes in the file, when wanted

    void begin() {
        if (begun) return;
        begun = true;
        curl_off_t len = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        // The announced total counts the kept bytes too. Example: 4000 bytes kept and
        // Content-Length 6000 give 10000; an unknown length gives 0.
        if (hooks->begin) hooks->begin(len > 0 ? offset + static_cast<std::int64_t>(len) : 0);
    }

    // The reply's headers are complete: decide what its body is to the file.
    void judgeReply() {
        // Error replies and requests without a body file (probes, head, changeDir) never touch the
        // file.
        if (!success(status) || !file) return;
        if (status == 206) {
            std::int64_t first = -1, total = -1;
            // A 206 is taken only when a resume was asked for, it starts exactly at offset, its
            // total equals the stored size, and every validator both sides have agrees. Example:
            // offset 4000 and stored size 10000 accept "bytes 4000-9999/10000" but reject "bytes
            // 0-9999/10000".
            const bool sameFile =
                resuming && parseContentRange(contentRange, first, total) && first == offset && total == stored.size &&
                (etag.empty() || stored.etag.empty() || etag == stored.etag) &&
                (lastModified.empty() || stored.lastModified.empty() || lastModified == stored.lastModified);
            if (!sameFile) mismatch = true;  // never splice two versions
            fresh = stored;
            return;
        }
        // The whole body: the file starts again from zero.
        if (offset > 0) {
            if (sha) sha->restart();
            if (os::reopenFile(partialPath, "wb", file) == nullptr) {
                writeError = "cannot write " + partialPath + ": " + errnoText(errno);
                return;
            }
            offset = 0;
        }
        resuming = false;
        fresh = RemoteIdentity{};
        fresh.size = contentLength;
        fresh.etag = etag;
        fresh.lastModified = lastModified;
        // The sidecar is written only when this reply could be resumed later; otherwise it is
        // removed, so a broken transfer leaves bytes that the final keep check discards.
        if (fresh.resumableHttp())
            fresh.write(idPath);
        else
            removeQuietly(idPath);
    }
};

// The curl results counted as network trouble, which make a failed try retryable.
bool networkFailure(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_CANT_GET_HOST:
            return true;
        default:
            return false;
    }
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* p = static_cast<Perform*>(user);
    const std::string_view line(data, size * n);
    // libcurl passes every response's status line to this callback, so each one clears the headers
    // gathered so far and only the final reply's headers are judged.
    if (line.substr(0, 5) == "HTTP/") {
        p->statusLine = trim(line);
        const auto sp = line.find(' ');
        // The three characters after the first space: "HTTP/1.1 206 Partial Content" gives 206 and
        // "HTTP/2 200" gives 200.
        p->status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
        p->etag.clear();
        p->lastModified.clear();
        p->contentRange.clear();
        p->contentLength = -1;
        return size * n;
    }
    // Only status lines and, for HTTP, the headers below are read; any other line is consumed
    // unread.
    if (!p->http) return size * n;
    const auto value = [&](std::string_view name) { return trim(line.substr(name.size())); };
    if (startsWithIgnoreCaseAscii(line, "ETag:"))
        p->etag = value("ETag:");
    else if (startsWithIgnoreCaseAscii(line, "Last-Modified:"))
        p->lastModified = value("Last-Modified:");
    else if (startsWithIgnoreCaseAscii(line, "Content-Range:"))
        p->contentRange = value("Content-Range:");
    else if (startsWithIgnoreCaseAscii(line, "Content-Length:")) {
        try {
            p->contentLength = std::stoll(value("Content-Length:"));
        } catch (const std::exception&) {
            p->contentLength = -1;
        }
    } else if (trim(line).empty() && p->status >= 200)
        p->judgeReply();
    return size * n;
}

constexpr std::int64_t kDigestStep = std::int64_t{1} << 20;

size_t onWrite(char* data, size_t size, size_t n, void* user) {
    auto* p = static_cast<Perform*>(user);
    const size_t bytes = size * n;
    // Returning fewer bytes than were given makes libcurl end the transfer with a write error.
    // That return is how every refusal in this callback stops the request.
    if (p->http && !success(p->status)) return 0;  // an error page is not the file
    if (!p->file) return bytes;                     // a request without a body to keep
    if (p->mismatch || !p->writeError.empty()) return 0;
    p->begin();
    if (std::fwrite(data, 1, bytes, p->file) != bytes) {
        p->writeError = errnoText(errno);
        return 0;
    }
    p->received += static_cast<std::int64_t>(bytes);
    if (p->sha) {
        // The digest reads the file behind us; a step keeps the flushes rare.
        const std::int64_t end = p->offset + p->received;
        // The bytes must be flushed to disk before the digest may read them, so they are announced
        // only after a successful flush. Example: with 0 announced, the first write that brings
        // the end to 1048576 or more triggers the flush.
        if (end - p->sha->announced() >= kDigestStep && std::fflush(p->file) == 0) p->sha->written(end);
    }
    // Progress is the absolute position in the file, kept bytes included.
    if (p->hooks->work) p->hooks->work(p->offset + p->received);
    return bytes;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    // The user pointer is options.trace, set in reset. Only informational text, incoming headers
    // and outgoing headers get a prefix and are traced.
    const auto* trace = static_cast<const std::function<void(std::string_view)>*>(user);
    const char* prefix = type == CURLINFO_TEXT ? "* " : type == CURLINFO_HEADER_IN ? "< " : type == CURLINFO_HEADER_OUT ? "> " : nullptr;
    if (!prefix) return 0;  // file data is not traced
    for (const auto& line : splitLines(std::string_view(data, size))) {
        if (line.empty()) continue;
        // The login password never reaches the trace.
        if (type == CURLINFO_HEADER_OUT && startsWithIgnoreCaseAscii(line, "PASS "))
            (*trace)(std::string(prefix) + "PASS ***");
        else if (type == CURLINFO_HEADER_OUT && startsWithIgnoreCaseAscii(line, "Proxy-Authorization:"))
            (*trace)(std::string(prefix) + "Proxy-Authorization: ***");
        else
            (*trace)(prefix + line);
    }
    return 0;
}

}  // namespace

// How long the loop waits for the network before letting pending events run.
constexpr int kPollMilliseconds = 100;

// A single easy handle is reused for every request and is added to the multi handle only while a
// request runs. The multi handle outlives requests and keeps the connection for the next one.
struct CurlSession::Impl {
    CURLM* multi = nullptr;  // owns the connection kept between requests
    CURL* handle = nullptr;
    SessionOptions options;
    Slist headers;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Set by a successful perform and cleared by connection, login or timeout failures;
    // connected() reports it.
    bool everConnected = false;
    int tries = 0;
    std::int64_t networkBytes = 0;
    std::string sha256;
    // Read by fetchToFile right after each perform to decide whether a failed try may be repeated.
    bool lastRetryable = false;  // the last perform failed for a network reason

    Impl() {
        globalInit();
        multi = curl_multi_init();
        handle = curl_easy_init();
    }
    ~Impl() {
        if (handle) curl_easy_cleanup(handle);
        if (multi) curl_multi_cleanup(multi);
    }

    void reset() {
        // curl_easy_reset clears every option, including the previous request's Range headers,
        // NOBODY and resume offset. So each request starts from the session options alone.
        curl_easy_reset(handle);
        auto& o = options;
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        // Redirects are not followed, so a 3xx reply ends as a failed status in perform.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        // The curl command's buffer: fewer, larger writes for big packages.
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 100L * 1024L);
        if (o.timeouts.connectSeconds > 0) {
            curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.timeouts.connectSeconds));
            curl_easy_setopt(handle, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(o.timeouts.connectSeconds) * 1000L);
        }
        if (o.timeouts.stallSeconds > 0) {
            // A speed below 1 byte/s for stallSeconds ends the transfer with
            // CURLE_OPERATION_TIMEDOUT. perform annotates that result and networkFailure makes it
            // retryable.
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.timeouts.stallSeconds));
            curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(o.timeouts.stallSeconds));
        }
        // Only the options' headers at this point; fetchToFile adds Range and If-Range afterwards.
        setHeaders({});
        if (!o.userAgent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, o.userAgent.c_str());
        // The settings alone decide about a proxy: variables such as
        // http_proxy or no_proxy in the service's environment do not.
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
        if (o.useProxy) {
            curl_easy_setopt(handle, CURLOPT_PROXY, o.proxyHost.c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            curl_easy_setopt(handle, CURLOPT_PROXYPORT, o.proxyPort);
            // Basic proxy authentication is set only when a proxy user or password is configured.
            if (!o.proxyUser.empty() || !o.proxyPassword.empty()) {
                curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, o.proxyUser.c_str());
                curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, o.proxyPassword.c_str());
                curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            }
        } else {
            // An empty proxy turns proxy use off explicitly, so a proxy from the environment is
            // not picked up.
            curl_easy_setopt(handle, CURLOPT_PROXY, "");
        }
        if (!o.user.empty() || !o.password.empty()) {
            curl_easy_setopt(handle, CURLOPT_USERNAME, o.user.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, o.password.c_str());
        }
        curl_easy_setopt(handle, CURLOPT_FTP_USE_EPSV, 1L);
        // nullptr keeps passive mode; "-" switches to active mode on the default address.
        curl_easy_setopt(handle, CURLOPT_FTPPORT, o.ftpPassive ? nullptr : "-");
        curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 0L);
        if (o.trace) {
            curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
            curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, onDebug);
            // The pointer targets options.trace inside Impl, so it stays valid for the Impl's
            // lifetime even when configure replaces the options.
            curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &options.trace);
        }
    }

    // The options' request headers and `extra` ones.
    void setHeaders(const std::vector<std::string>& extra) {
        // The list is rebuilt from scratch on every call, so the extra headers of an earlier try
        // never carry over.
        headers.reset();
        for (const auto& h : options.headers) headers.reset(curl_slist_append(headers.release(), h.c_str()));
        for (const auto& h : extra) headers.reset(curl_slist_append(headers.release(), h.c_str()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }

    // Runs one request with the callbacks bound to `p`.
    Expected<void> perform(const std::string& url, Perform& p, const FetchHooks& hooks) {
        p.hooks = &hooks;
        p.handle = handle;
        // The "http" prefix covers https too; anything else is treated as FTP by the callbacks.
        p.http = startsWithIgnoreCaseAscii(url, "http");
        // Cleared so that a message left by an earlier request is not reported for this one.
        errorBuffer[0] = '\0';
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &p);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &p);
        // Driven step by step so that pending events run at least every
        // kPollMilliseconds, also while the network is silent.
        curl_multi_add_handle(multi, handle);
        CURLcode rc = CURLE_OK;
        for (bool done = false; !done;) {
            int running = 0;
            // A multi-level failure is reported as CURLE_OUT_OF_MEMORY.
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                rc = CURLE_OUT_OF_MEMORY;
                break;
            }
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg == CURLMSG_DONE) {
                    rc = m->data.result;
                    done = true;
                }
            }
            // If no handle is running but no done message came, rc stays CURLE_OK.
            if (done || running == 0) break;
            // Waits at most kPollMilliseconds, so idle and abort are checked even while no data
            // arrives.
            curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
            if (hooks.idle) hooks.idle();
            if (hooks.abort && hooks.abort()) {
                p.aborted = true;
                rc = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        curl_multi_remove_handle(multi, handle);
        if (rc == CURLE_OK) everConnected = true;
        if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_LOGIN_DENIED ||
            rc == CURLE_FTP_WEIRD_SERVER_REPLY || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR ||
            rc == CURLE_OPERATION_TIMEDOUT)
            everConnected = false;
        // The end hook is called only when begin was called.
        if (p.begun && hooks.end) hooks.end();
        lastRetryable = false;
        // A failed HTTP status wins over every other outcome. Only 5xx is retryable: 503 leads to
        // another try, while 404 is final.
        if (p.http && !p.statusLine.empty() && !success(p.status)) {
            lastRetryable = p.status >= 500;
            return unexpected(p.statusLine);
        }
        if (!p.writeError.empty()) return unexpected(p.writeError);
        if (p.aborted) return unexpected("the transfer was cancelled");
        if (rc != CURLE_OK) {
            lastRetryable = networkFailure(rc);
            std::string text = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
            if (rc == CURLE_OPERATION_TIMEDOUT)
                text += " (no progress within the time-outs of [TRANSFERENCIA] in DOWNLOAD_TAVO8_SV.ini)";
            return unexpected(text);
        }
        return {};
    }
};

SessionOptions ftpSessionOptions(const TransferEnvironment& env, const std::string& user, const std::string& password,
                                 bool passive) {
    SessionOptions o;
    o.timeouts = env.timeouts();
    o.user = user;
    o.password = password;
    o.ftpPassive = passive;
    o.trace = env.debugTrace;
    o.retries = env.retries();
    // Partial files are kept for a resume only when the configuration gives them a positive
    // maximum age.
    o.keepPartial = env.config.partialMaxAgeDays > 0;
    // The digest is computed only when the environment has an onDigest hook.
    o.computeSha256 = static_cast<bool>(env.onDigest);
    return o;
}

CurlSession::CurlSession() : impl_(std::make_unique<Impl>()) {}
CurlSession::~CurlSession() = default;

void CurlSession::configure(const SessionOptions& options) {
    impl_->options = options;
    // reset must follow the new options, because the handle's settings come only from them.
    impl_->reset();
}

// Reports the flag left by the last perform or disconnect, not a live check.
bool CurlSession::connected() const { return impl_->everConnected; }

void CurlSession::disconnect() {
    // Fresh handles drop the kept connection (and with it the FTP folder).
    curl_easy_cleanup(impl_->handle);
    curl_multi_cleanup(impl_->multi);
    impl_->multi = curl_multi_init();
    impl_->handle = curl_easy_init();
    impl_->everConnected = false;
    impl_->reset();
}

namespace {

// A try that moved the file on by this much resets the count of retries in a
// row: a link that breaks every few MiB still gets a whole package through.
constexpr std::int64_t kProgressThatCounts = 64 * 1024;
// However much each try moves, a fetch stops somewhere.
constexpr int kMostTries = 1000;

struct TryOutcome {
    Expected<void> result;
    bool retryable = false;
    bool restart = false;  // the partial file cannot be continued: start from zero now
    // How far the kept bytes grew in this try; only this counts as progress for the retry counter.
    std::int64_t moved = 0;
};

// Real time, not the injected clock: the network needs the pause. Pending
// events keep running; false when the abort hook ended it.
bool pauseFor(std::chrono::milliseconds d, const FetchHooks& hooks) {
    const auto until = std::chrono::steady_clock::now() + d;
    for (;;) {
        if (hooks.idle) hooks.idle();
        if (hooks.abort && hooks.abort()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), until - now));
    }
}

}  // namespace

Expected<void> CurlSession::fetchToFile(const std::string& url, const std::string& dest, const FetchHooks& hooks) {
    Impl& im = *impl_;
    // The counters cover one fetchToFile call, restarts and retries included.
    im.tries = 0;
    im.networkBytes = 0;
    im.sha256.clear();
    const std::string partial = partialPathFor(dest), idPath = partialIdPathFor(dest);
    std::optional<GrowingFileSha256> sha;
    // The digest follows the partial file on disk as it grows, instead of hashing the bytes as
    // they pass.
    if (im.options.computeSha256) sha.emplace(partial);
    const bool http = startsWithIgnoreCaseAscii(url, "http");
    const TransferRetries policy = im.options.retries;
    // Failed tries in a row without real progress; the retry policy limits this, not the total.
    int inARow = 0;
    for (;;) {
        ++im.tries;
        TryOutcome t;
        bool whole = false;  // the kept bytes are the whole remote file
        Perform p;
        p.partialPath = partial;
        p.idPath = idPath;
        // What the bytes already here are, and whether the server may continue them.
        const auto stored = RemoteIdentity::read(idPath);
        const std::int64_t have = sizeOf(partial);
        if (http) {
            im.reset();
            std::vector<std::string> extra;
            // Example: stored size 10000 and 4000 bytes kept send "Range: bytes=4000-" with
            // If-Range. A complete or missing partial file, or an identity that cannot be resumed,
            // requests the whole file.
            if (stored && stored->resumableHttp() && have > 0 && have < stored->size) {
                p.resuming = true;
                p.stored = *stored;
                p.offset = have;
                extra = {"Range: bytes=" + std::to_string(have) + "-", "If-Range: " + stored->ifRange()};
            }
            im.setHeaders(extra);
        } else {
            // SIZE and MDTM first: they say whether the kept bytes are of this file.
            im.reset();
            // The probe sends no data command, so SIZE and MDTM are learnt without transferring
            // the file.
            curl_easy_setopt(im.handle, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(im.handle, CURLOPT_FILETIME, 1L);
            Perform h;
            auto r = im.perform(url, h, hooks);
            // A failed probe leaves t.result failed, so the transfer below is skipped and the try
            // is judged for a retry.
            if (!r) {
                t.result = unexpected(r.error());
                t.retryable = im.lastRetryable;
            } else {
                curl_off_t len = -1, mt = -1;
                curl_easy_getinfo(im.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
                curl_easy_getinfo(im.handle, CURLINFO_FILETIME_T, &mt);
                p.fresh.size = len;
                p.fresh.mdtm = mt;
                im.reset();
                // The kept bytes count only if the sidecar's size and MDTM both match the
                // server's, and 0 < have <= size.
                const bool same = stored && stored->resumableFtp() && stored->size == p.fresh.size &&
                                  stored->mdtm == p.fresh.mdtm && have > 0 && have <= stored->size;
                // Every byte may have come before the link broke.
                whole = same && have == stored->size;
                if (same && !whole) {
                    p.resuming = true;
                    p.offset = have;
                    // libcurl continues the FTP download at `have` bytes.
                    curl_easy_setopt(im.handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(have));
                }
            }
        }
        if (sha) {
            // The digest covers the kept bytes too: they are read back once,
            // while the rest arrives.
            sha->restart();
            // The bytes already on disk are announced so that the digest reads them back.
            if (p.resuming || whole) sha->written(whole ? have : p.offset);
            p.sha = &*sha;
        }
        // A whole file skips the transfer and goes straight to the digest and the rename.
        if (t.result && !whole) {
            if (!p.resuming) {
                removeQuietly(idPath);
                // For FTP the new identity comes from the probe and is written before any byte
                // arrives; for HTTP, judgeReply writes it from the reply's headers.
                if (!http && p.fresh.resumableFtp()) p.fresh.write(idPath);
            }
            // "ab" appends after the kept bytes; "wb" truncates for a fresh start.
            File file(os::openFile(partial, p.resuming ? "ab" : "wb"));
            if (!file) {
                const std::string folder = extractFilePath(dest);
                return unexpected("cannot create a file in " + (folder.empty() ? std::string(".") : folder) + ": " +
                                  errnoText(errno));
            }
            p.file = file.get();
            t.result = im.perform(url, p, hooks);
            t.retryable = im.lastRetryable;
            if (t.result && !p.begun) {
                p.begin();  // an empty body still begins and ends
                if (hooks.end) hooks.end();
            }
            // A close error is reported only when the try had otherwise succeeded.
            if (std::fclose(file.release()) != 0 && t.result)
                t.result = unexpected("cannot write " + dest + ": " + errnoText(errno));
            im.networkBytes += p.received;
            // Progress is what a later try can build on, not bytes that came and went.
            const std::int64_t keptBefore = p.resuming ? p.offset : 0;
            // Bytes without a sidecar are deleted at the end, so they count as nothing. Example: a
            // resume from 4000 that reaches 70000 moved 66000 bytes, at least kProgressThatCounts.
            const std::int64_t keptAfter = RemoteIdentity::read(idPath) ? sizeOf(partial) : 0;
            t.moved = keptAfter - keptBefore;
            // A resume whose reply did not fit, or a 416 for a range past the end, means the
            // remote file changed; the try restarts from zero.
            if (p.resuming && (p.mismatch || p.status == 416)) {
                t.restart = true;
                t.result = unexpected("the remote file changed since the partial file was begun");
            } else if (p.mismatch) {
                t.result = unexpected("the server answered a request for the whole file with a part of it");
                t.retryable = false;
            } else if (!http && !t.result && p.resuming && p.received == 0 && !p.aborted && !t.retryable) {
                t.restart = true;  // REST refused
            }
            const std::int64_t got = sizeOf(partial);
            // Example: 9000 bytes on disk when the server announced 10000 makes a retryable
            // failure, even though curl reported success.
            if (t.result && p.fresh.size > 0 && got != p.fresh.size) {
                t.result = unexpected("the transfer ended after " + std::to_string(got) + " of " +
                                      std::to_string(p.fresh.size) + " bytes");
                t.retryable = true;
            }
        }
        if (t.result && sha) {
            // If the growing digest cannot give a result, the whole file is hashed again; if that
            // also fails the fetch fails.
            auto digest = sha->digest(sizeOf(partial));
            if (!digest) digest = sha256OfFile(partial);
            if (!digest) return unexpected(digest.error());
            im.sha256 = *digest;
        }
        if (t.result) {
            std::error_code ec;
            // The rename replaces dest. If it fails, both the partial file and its sidecar are
            // removed, so nothing is kept for a resume.
            fs::rename(pathOf(partial), pathOf(dest), ec);
            if (ec) {
                removeQuietly(partial);
                removeQuietly(idPath);
                return unexpected("cannot rename the finished download to " + dest + ": " + ec.message());
            }
            removeQuietly(idPath);
            return {};
        }
        const bool aborted = hooks.abort && hooks.abort();
        // A restart is not counted in inARow and is limited only by kMostTries.
        if (t.restart && !aborted && im.tries < kMostTries) {
            removeQuietly(partial);
            removeQuietly(idPath);
            continue;
        }
        // Example with retries 3 and no progress: inARow goes 1, 2, 3 with a pause each time, and
        // at 4 the fetch stops. A try that moved at least 64 KiB sets it back to 1.
        inARow = t.moved >= kProgressThatCounts ? 1 : inARow + 1;
        const bool again = t.retryable && !aborted && policy.retries > 0 && inARow <= policy.retries &&
                           im.tries < kMostTries;
        if (again) {
            const auto pause = retryPause(policy, inARow);
            // The hook receives the number of the coming try, the error just met and the pause.
            if (hooks.retrying) hooks.retrying(im.tries + 1, t.result.error().message, pause);
            if (pauseFor(pause, hooks)) continue;
            t.result = unexpected("the transfer was cancelled");
        }
        // Bytes nobody can vouch for are not kept for a later resume.
        const auto kept = RemoteIdentity::read(idPath);
        // The partial file survives only when keeping is enabled, a sidecar vouches for it and it
        // is not empty.
        if (!im.options.keepPartial || !kept || sizeOf(partial) <= 0) {
            removeQuietly(partial);
            removeQuietly(idPath);
        }
        return t.result;
    }
}

// These three report on the last fetchToFile; the digest stays empty when none was computed or the
// fetch failed before it.
int CurlSession::lastTries() const { return impl_->tries; }
const std::string& CurlSession::lastSha256() const { return impl_->sha256; }
std::int64_t CurlSession::lastBytesReceived() const { return impl_->networkBytes; }

Expected<RemoteInfo> CurlSession::head(const std::string& url, const FetchHooks& hooks) {
    // A body-less request with FILETIME: the size and modification time come from curl, -1 when
    // the server gave none.
    impl_->reset();
    curl_easy_setopt(impl_->handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(impl_->handle, CURLOPT_FILETIME, 1L);
    Perform p;
    auto r = impl_->perform(url, p, hooks);
    if (!r) return unexpected(r.error());
    RemoteInfo info;
    curl_off_t len = -1, t = -1;
    curl_easy_getinfo(impl_->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    curl_easy_getinfo(impl_->handle, CURLINFO_FILETIME_T, &t);
    info.size = len;
    info.modifiedUtc = t;
    return info;
}

Expected<void> CurlSession::changeDir(const std::string& folderUrl, const FetchHooks& hooks) {
    // A body-less request to the folder URL; its result says whether that folder could be reached.
    impl_->reset();
    curl_easy_setopt(impl_->handle, CURLOPT_NOBODY, 1L);
    Perform p;
    return impl_->perform(folderUrl, p, hooks);
}

}  // namespace tavo::detail

namespace tavo {

std::string transferLibraryVersion() {
    // "libcurl " plus the runtime version, then the TLS library's version in parentheses when
    // libcurl reports one.
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    std::string text = std::string("libcurl ") + v->version;
    if (v->ssl_version) text += std::string(" (") + v->ssl_version + ")";
    return text;
}

}  // namespace tavo
