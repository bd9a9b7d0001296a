/*
 * POSIX answers for the session log. The host name comes from gethostname, the address from a
 * resolver look-up limited to IPv4, and the user name from the password database entry of the
 * effective user id. Every failure gives empty text.
 */
#include "platform/host_info.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace tavo {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back and the array starts zeroed, so the name stays terminated even when
    // gethostname truncates it.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string lastIPv4Address(const std::string& host) {
    if (host.empty()) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return {};
    std::string last;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        // Each converted address overwrites the one before it, so the last in the resolver's list
        // is the one that remains.
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) last = text;
    }
    ::freeaddrinfo(list);
    return last;
}

std::string processUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user id with no entry returns 0 with `found` null, so both the result and the pointer are
    // checked.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) {
        return {};
    }
    return found->pw_name;
}

}  // namespace tavo
