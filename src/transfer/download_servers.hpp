#pragma once
// The vendor's two download servers as the transfers see them: which row the
// server setting selects, the package paths, and the FTP folders and account
// of a host. Every value comes from DOWNLOAD_TAVO8_SV.ini (ServiceConfig).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/service_config.hpp"

namespace tavo {

inline constexpr std::string_view kPackageFolder = "contabilidade/tavo8zip/";

// 0 selects the second server; any other number the first.
const DownloadServerSettings& chooseDownloadServer(const ServiceConfig& config, std::int32_t opcServidorDownload);

// Base URL + "contabilidade/tavo8zip/" + file name, the whole URL in lower
// case; in the file name, characters a URL path cannot carry are
// percent-encoded (a blank becomes "%20").
std::string packageUrl(std::string_view httpBaseUrl, std::string_view fileName);

// Percent-encodes everything but the unreserved characters and "/".
std::string encodeUrlPath(std::string_view path);

// What an FTP transfer uses for a host: the first server's folder and account
// when the host equals the first server's FTP host exactly (letter case
// included), else the second server's.
struct FtpSite {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    std::string baseFolder;     // "/contabilidade/" or "/Web/contabilidade/"
};
FtpSite ftpSiteFor(const ServiceConfig& config, std::string_view ftpServer);

// "ftp://host:port/%2F<folder>/": the folder taken from the server's root,
// not from the login folder; the folder's characters encoded as in a path.
std::string ftpFolderUrl(std::string_view host, int port, std::string_view folder);

}  // namespace tavo
