#include "platform/host_info.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <lmcons.h>

#include <vector>

#include "platform/win_text.hpp"

namespace tavo {
namespace {

// Winsock is started once for the life of the process and never stopped:
// other parts of the service may be using it when this one is done.
bool winsockReady() {
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

}  // namespace

std::string hostName() {
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
    name.resize(size);
    return win::utf8(name);
}

std::string lastIPv4Address(const std::string& host) {
    if (host.empty() || !winsockReady()) return {};
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* list = nullptr;
    if (::GetAddrInfoW(win::wide(host).c_str(), nullptr, &hints, &list) != 0) return {};
    std::string last;
    for (const ADDRINFOW* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
        last = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
    }
    ::FreeAddrInfoW(list);
    return last;
}

std::string processUserName() {
    wchar_t name[UNLEN + 1] = {};
    DWORD size = UNLEN + 1;
    if (!::GetUserNameW(name, &size) || size == 0) return {};
    return win::utf8(std::wstring_view(name, size - 1));  // the count includes the terminator
}

}  // namespace tavo
