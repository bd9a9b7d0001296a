#pragma once
// Internal to the transfer folder: one libcurl easy handle (and with it the
// connection it keeps open between requests) behind a curl-free interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "transfer/transfer_environment.hpp"

namespace tavo::detail {

struct FetchHooks {
    std::function<void(std::int64_t expected)> begin;  // the body starts (0: length unknown)
    std::function<void(std::int64_t received)> work;   // bytes so far
    std::function<void()> end;                         // the body has ended, whole or not
    std::function<bool()> abort;                       // true: stop the transfer now
    std::function<void()> idle;                        // called often, also while nothing arrives
};

struct SessionOptions {
    TransferTimeouts timeouts;
    // HTTP
    std::vector<std::string> headers;  // "Name: value"
    std::string userAgent;
    bool useProxy = false;
    std::string proxyHost;
    long proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    // FTP
    std::string user;
    std::string password;
    bool ftpPassive = true;
    std::function<void(std::string_view)> trace;
};

// Options of an FTP session with the environment's time-outs and trace.
SessionOptions ftpSessionOptions(const TransferEnvironment& env, const std::string& user, const std::string& password,
                                 bool passive);

struct RemoteInfo {
    std::int64_t size = -1;       // -1: not told
    std::int64_t modifiedUtc = -1;  // seconds since 1970, -1: not told
};

class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    void configure(const SessionOptions& options);

    // Streams the body into a temporary file beside `dest` and renames it over
    // `dest` only when the whole body has arrived (for HTTP, with a success
    // status); on any failure the temporary file is removed and `dest` is
    // left as it was.
    Expected<void> fetchToFile(const std::string& url, const std::string& dest, const FetchHooks& hooks);
    // HEAD for HTTP; for FTP the size (SIZE) of the file the URL names.
    Expected<RemoteInfo> head(const std::string& url, const FetchHooks& hooks);
    // FTP: connect, log in and change to the folder the URL (ending in "/") names.
    Expected<void> changeDir(const std::string& folderUrl, const FetchHooks& hooks);
    bool connected() const;
    void disconnect();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::detail
