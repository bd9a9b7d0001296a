#include "app/service_unit.hpp"

#include <filesystem>

#include "base/files.hpp"
#include "service/download_service.hpp"

namespace tavo {

ServiceRegistration serviceRegistration(const std::string& executable, const std::string& serviceDir) {
    ServiceRegistration reg{kServiceKeyName, kServiceDisplayName, executable, {}, extractFilePath(executable)};
    if (!serviceDir.empty()) {
        // The service manager starts the service in "/" (systemd) or in System32
        // (Windows): a relative folder would name another place.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(pathOf(serviceDir), ec);
        reg.serviceDir = ec ? serviceDir : textOf(absolute.lexically_normal());
        reg.extraArgs = "--service-dir " + quoteServiceWord(reg.serviceDir);
    }
    return reg;
}

}  // namespace tavo
