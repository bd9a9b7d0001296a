#pragma once
// The Firebird services manager: server facts, users, backup, restore,
// validation and sweep. Each operation attaches to the services manager, does
// its work and detaches.
//
// A service action (backup, restore, validation, sweep) always starts without
// an error: its failure shows only while its output is read. Every action
// here reads the output to the end and returns the failure text in full.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "firebird/client.hpp"

namespace tavo::fb {

struct ServiceParams {
    // "host/port" or "host" for TCP; empty for the local engine.
    std::string host{};
    std::string user{};
    std::string password{};
};

struct ServerUser {
    std::string userName{};
    std::string firstName{};
    std::string middleName{};
    std::string lastName{};
    bool admin = false;
};

struct RestoreOptions {
    bool replace = true;
    bool useAllSpace = true;
    int pageSize = 0;  // 0: the server's default
};

// Output lines of a running action, as they come.
using ServiceLine = std::function<void(const std::string&)>;

class ServiceManager {
public:
    ServiceManager(std::shared_ptr<Client> client, ServiceParams params);

    // "LI-V3.0.11.33637 Firebird 3.0"
    Expected<std::string> serverVersion() const;
    // The server's root folder (isc_info_svc_get_env).
    Expected<std::string> installPath() const;
    Expected<std::vector<ServerUser>> listUsers() const;
    Expected<void> addUser(const ServerUser& user, const std::string& password) const;

    Expected<void> backup(const std::string& database, const std::string& backupFile, bool verbose,
                          const ServiceLine& onLine = {}) const;
    Expected<void> restore(const std::string& backupFile, const std::string& database, const RestoreOptions& options,
                           bool verbose, const ServiceLine& onLine = {}) const;
    // Full validation (read-only check of every page and record).
    Expected<void> validate(const std::string& database, const ServiceLine& onLine = {}) const;
    Expected<void> sweep(const std::string& database, const ServiceLine& onLine = {}) const;

    // The name passed to attachServiceManager: "host/port:service_mgr" or "service_mgr".
    std::string managerName() const;

private:
    std::shared_ptr<Client> client_;
    ServiceParams params_;
};

}  // namespace tavo::fb
