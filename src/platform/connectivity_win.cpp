#include "platform/connectivity.hpp"

#include <windows.h>
#include <wininet.h>

namespace tavo {
namespace {

// The system keeps the answer itself: a configured LAN, modem or proxy
// connection. It says nothing of whether a server is reachable, which is what
// the Linux answer (interfaces and routes) says too.
class SystemConnectivity final : public Connectivity {
public:
    bool conectadoInternet() const override {
        DWORD flags = 0;
        return ::InternetGetConnectedState(&flags, 0) != FALSE;
    }
};

}  // namespace

std::unique_ptr<Connectivity> systemConnectivity() { return std::make_unique<SystemConnectivity>(); }

}  // namespace tavo
