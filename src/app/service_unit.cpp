#include "app/service_unit.hpp"

#include <filesystem>

#include "base/files.hpp"
#include "service/download_service.hpp"

namespace tavo {

ServiceRegistration serviceRegistration(const std::string& executable, const std::string& serviceDir) {
    ServiceRegistration reg{kServiceKeyName, kServiceDisplayName, executable, {}, extractFilePath(executable)};
    if (!serviceDir.empty()) {
        // systemd starts the service in "/": a relative folder would name another place.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(serviceDir, ec);
        reg.serviceDir = ec ? serviceDir : absolute.lexically_normal().string();
        reg.extraArgs = "--service-dir " + quoteSystemdWord(reg.serviceDir);
    }
    return reg;
}

}  // namespace tavo
