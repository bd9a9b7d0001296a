/*
 * Answers whether the host looks online from its own tables: an up, non-loopback interface with an
 * IPv4 or IPv6 address, or else a default route in /proc/net/route or /proc/net/ipv6_route. No
 * packet is sent, so whether a server answers is not checked.
 */
#include "platform/connectivity.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tavo {
namespace {

bool interfaceUpWithAddress() {
    ifaddrs* list = nullptr;
    // If the interface list can't be read, the answer falls through to the route tables.
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        // Skips entries with no address, down interfaces and loopback; the loop ends at the first
        // match.
        if (!i->ifa_addr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const int family = i->ifa_addr->sa_family;
        found = family == AF_INET || family == AF_INET6;
    }
    ::freeifaddrs(list);
    return found;
}

// /proc/net/route: "Iface Destination Gateway ..." with the destination in hex;
// a default route has destination 00000000 and mask 00000000.
bool ipv4DefaultRoute() {
    // A file that can't be opened reads as no lines, so the answer is false.
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        if (iface != "lo" && destination == "00000000" && mask == "00000000") return true;
    }
    return false;
}

// /proc/net/ipv6_route: destination (32 hex digits) and prefix length first,
// the interface name last; "::/0" is the default route.
bool ipv6DefaultRoute() {
    std::ifstream in("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, word, iface;
        if (!(fields >> destination >> prefix)) continue;
        while (fields >> word) iface = word;
        // The prefix length is hex, so "00" is /0; the interface name is the last field.
        if (iface != "lo" && prefix == "00" && destination == std::string(32, '0')) return true;
    }
    return false;
}

class SystemConnectivity final : public Connectivity {
public:
    bool conectadoInternet() const override { return interfaceUpWithAddress() || ipv4DefaultRoute() || ipv6DefaultRoute(); }
};

}  // namespace

std::unique_ptr<Connectivity> systemConnectivity() { return std::make_unique<SystemConnectivity>(); }

}  // namespace tavo
