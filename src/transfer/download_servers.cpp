/*
 * Maps the configuration's two server rows to what transfers need: the row the setting selects,
 * encoded package and FTP folder URLs, and the FTP account for a host. Rows 0 and 1 are indexed
 * directly, so config.servers needs at least two entries.
 */
#include "transfer/download_servers.hpp"

#include <cstdio>

#include "base/text.hpp"

namespace tavo {

const DownloadServerSettings& chooseDownloadServer(const ServiceConfig& config, std::int32_t opcServidorDownload) {
    return config.servers[opcServidorDownload != 0 ? 0 : 1];
}

// Each byte outside the kept set becomes %XX in upper-case hex, so a blank gives %20 and a
// two-byte character gives two escapes. buf fits "%XX" plus its terminator.
std::string encodeUrlPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += ch;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The base URL is lower-cased too, and the file name is lower-cased before encoding.
std::string packageUrl(std::string_view httpBaseUrl, std::string_view fileName) {
    return lowerAscii(httpBaseUrl) + std::string(kPackageFolder) + encodeUrlPath(lowerAscii(fileName));
}

FtpSite ftpSiteFor(const ServiceConfig& config, std::string_view ftpServer) {
    // Any other host, including the first server's host in different letter case, gets row 1.
    const bool first = ftpServer == config.servers[0].ftpHost;
    const auto& row = config.servers[first ? 0 : 1];
    FtpSite site;
    site.host = std::string(ftpServer);
    site.port = row.ftpPort;
    site.user = row.ftpUser;
    site.password = row.ftpPassword;
    site.baseFolder = first ? "/contabilidade/" : "/Web/contabilidade/";
    return site;
}

std::string ftpFolderUrl(std::string_view host, int port, std::string_view folder) {
    const auto start = folder.find_first_not_of('/');
    std::string relative(start == std::string_view::npos ? std::string_view() : folder.substr(start));
    if (!relative.empty() && relative.back() != '/') relative += '/';
    return "ftp://" + std::string(host) + ":" + std::to_string(port) + "/%2F" + encodeUrlPath(relative);
}

}  // namespace tavo
