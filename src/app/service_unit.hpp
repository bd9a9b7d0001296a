#pragma once
// The service's registration with systemd, shared by /INSTALL and the
// packaged unit (tavo-unit-file writes it at install time), so both units
// carry the same restart policy and hardening.
#include <string>

#include "platform/service_host.hpp"

namespace tavo {

// The registration for `executable` (absolute). `serviceDir` empty: the
// service uses the executable's folder and ExecStart names no folder;
// otherwise ExecStart carries "--service-dir" with it (made absolute).
ServiceRegistration serviceRegistration(const std::string& executable, const std::string& serviceDir);

}  // namespace tavo
