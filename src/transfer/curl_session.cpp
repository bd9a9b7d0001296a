#include "transfer/curl_session.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/files.hpp"
#include "base/text.hpp"

namespace tavo::detail {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

std::string errnoText(int e) { return std::strerror(e); }

// The state of one perform, reached from libcurl's callbacks.
struct Perform {
    const FetchHooks* hooks = nullptr;
    CURL* handle = nullptr;
    bool http = false;
    int fd = -1;
    std::int64_t received = 0;
    bool begun = false;
    long status = 0;
    std::string statusLine;
    std::string writeError;
    bool aborted = false;

    void begin() {
        if (begun) return;
        begun = true;
        curl_off_t len = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        if (hooks->begin) hooks->begin(len > 0 ? static_cast<std::int64_t>(len) : 0);
    }
};

bool success(long status) { return status >= 200 && status < 300; }

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* p = static_cast<Perform*>(user);
    const std::string_view line(data, size * n);
    if (line.substr(0, 5) == "HTTP/") {
        p->statusLine = trim(line);
        const auto sp = line.find(' ');
        p->status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    }
    return size * n;
}

size_t onWrite(char* data, size_t size, size_t n, void* user) {
    auto* p = static_cast<Perform*>(user);
    const size_t bytes = size * n;
    if (p->http && !success(p->status)) return 0;  // an error page is not the file
    if (p->fd < 0) return bytes;                    // a request without a body to keep
    p->begin();
    size_t done = 0;
    while (done < bytes) {
        const ssize_t w = ::write(p->fd, data + done, bytes - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            p->writeError = errnoText(errno);
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    p->received += static_cast<std::int64_t>(bytes);
    if (p->hooks->work) p->hooks->work(p->received);
    return bytes;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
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

struct CurlSession::Impl {
    CURLM* multi = nullptr;  // owns the connection kept between requests
    CURL* handle = nullptr;
    SessionOptions options;
    Slist headers;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool everConnected = false;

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
        curl_easy_reset(handle);
        auto& o = options;
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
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
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.timeouts.stallSeconds));
            curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(o.timeouts.stallSeconds));
        }
        headers.reset();
        for (const auto& h : o.headers) headers.reset(curl_slist_append(headers.release(), h.c_str()));
        if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        if (!o.userAgent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, o.userAgent.c_str());
        // The settings alone decide about a proxy: variables such as
        // http_proxy or no_proxy in the service's environment do not.
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
        if (o.useProxy) {
            curl_easy_setopt(handle, CURLOPT_PROXY, o.proxyHost.c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            curl_easy_setopt(handle, CURLOPT_PROXYPORT, o.proxyPort);
            if (!o.proxyUser.empty() || !o.proxyPassword.empty()) {
                curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, o.proxyUser.c_str());
                curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, o.proxyPassword.c_str());
                curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            }
        } else {
            curl_easy_setopt(handle, CURLOPT_PROXY, "");
        }
        if (!o.user.empty() || !o.password.empty()) {
            curl_easy_setopt(handle, CURLOPT_USERNAME, o.user.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, o.password.c_str());
        }
        curl_easy_setopt(handle, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(handle, CURLOPT_FTPPORT, o.ftpPassive ? nullptr : "-");
        curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 0L);
        if (o.trace) {
            curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
            curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, onDebug);
            curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &options.trace);
        }
    }

    // Runs one request with the callbacks bound to `p`.
    Expected<void> perform(const std::string& url, Perform& p, const FetchHooks& hooks) {
        p.hooks = &hooks;
        p.handle = handle;
        p.http = startsWithIgnoreCaseAscii(url, "http");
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
            if (done || running == 0) break;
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
        if (p.begun && hooks.end) hooks.end();
        if (p.http && !p.statusLine.empty() && !success(p.status)) return unexpected(p.statusLine);
        if (!p.writeError.empty()) return unexpected(p.writeError);
        if (p.aborted) return unexpected("the transfer was cancelled");
        if (rc != CURLE_OK) {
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
    return o;
}

CurlSession::CurlSession() : impl_(std::make_unique<Impl>()) {}
CurlSession::~CurlSession() = default;

void CurlSession::configure(const SessionOptions& options) {
    impl_->options = options;
    impl_->reset();
}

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

Expected<void> CurlSession::fetchToFile(const std::string& url, const std::string& dest, const FetchHooks& hooks) {
    impl_->reset();
    std::string folder = extractFilePath(dest);
    std::string tmpl = folder + "." + extractFileName(dest) + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return unexpected("cannot create a file in " + (folder.empty() ? std::string(".") : folder) + ": " + errnoText(errno));
    ::fchmod(fd, 0644);
    Perform p;
    p.fd = fd;
    auto result = impl_->perform(url, p, hooks);
    if (result && !p.begun) {
        p.begin();  // an empty body still begins and ends
        if (hooks.end) hooks.end();
    }
    if (::close(fd) != 0 && result) result = unexpected("cannot write " + dest + ": " + errnoText(errno));
    if (result && ::rename(tmpl.c_str(), dest.c_str()) != 0)
        result = unexpected("cannot rename the finished download to " + dest + ": " + errnoText(errno));
    if (!result) ::unlink(tmpl.c_str());
    return result;
}

Expected<RemoteInfo> CurlSession::head(const std::string& url, const FetchHooks& hooks) {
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
    impl_->reset();
    curl_easy_setopt(impl_->handle, CURLOPT_NOBODY, 1L);
    Perform p;
    return impl_->perform(folderUrl, p, hooks);
}

}  // namespace tavo::detail
