#pragma once
// Internal to the transfer folder: one libcurl easy handle (and with it the
// connection it keeps open between requests) behind a curl-free interface.
#include <chrono>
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
    // A try failed for a network reason and another follows after `pause`.
    std::function<void(int nextTry, const std::string& why, std::chrono::milliseconds pause)> retrying;
};

// What a resumable transfer keeps beside its destination "dir/name":
// ".name.tavo-partial", the bytes so far, and ".name.tavo-partial-id", what
// identifies the remote file they came from. Whole files never have them.
inline constexpr std::string_view kPartialSuffix = ".tavo-partial";
inline constexpr std::string_view kPartialIdSuffix = ".tavo-partial-id";
std::string partialPathFor(const std::string& dest);
std::string partialIdPathFor(const std::string& dest);

struct SessionOptions {
    TransferTimeouts timeouts;
    TransferRetries retries{0, 0, 0};
    bool keepPartial = true;  // false: a failed fetch leaves no partial file behind
    bool computeSha256 = false;  // fetchToFile digests the file as it arrives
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

    // Streams the body into the partial file beside `dest` and renames it over
    // `dest` only when the whole body has arrived (for HTTP, with a success
    // status); `dest` is left as it was on any failure. A failure for a
    // network reason (refused, reset, time-out, cut body, 5xx) is tried again
    // as the options' retries say; a definite answer (4xx, login refused,
    // untrusted certificate), a write error or the abort hook ends at once.
    // When the remote file is identified (HTTP: size and ETag or
    // Last-Modified; FTP: SIZE and MDTM) the partial file and its identity are
    // kept after a failure, and the next fetch of `dest` (in this run or a
    // later one) asks only for the missing bytes (Range with If-Range; REST).
    // A remote file that changed, or a server that sends the whole body
    // instead, starts the file from zero. Unidentified partial files are
    // removed.
    Expected<void> fetchToFile(const std::string& url, const std::string& dest, const FetchHooks& hooks);
    // Tries the last fetchToFile made (1 when the first one ended it).
    int lastTries() const;
    // Bytes the last fetchToFile received over the network, all tries.
    std::int64_t lastBytesReceived() const;
    // With computeSha256, the SHA-256 (hex) of the file the last fetchToFile
    // delivered; empty otherwise or after a failure.
    const std::string& lastSha256() const;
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
