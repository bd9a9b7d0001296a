/*
 * Loads the Firebird client library at run time and wraps its master, util and provider interfaces
 * in a shared Client. load keeps a process-wide registry of weak references keyed by path, guarded
 * by a mutex, so callers that pass the same path share one Client while any holder lives. A later
 * load after all holders are gone builds a new Client. clientVersion and formatStatus work through
 * the util interface that load fetched.
 */
#include "firebird/client.hpp"

#include <map>
#include <mutex>

#include "firebird/fb_api.hpp"
#include "platform/os_basics.hpp"

namespace tavo::fb {

namespace {
// One Client per library path and process: the client library keeps global
// state (plugins, threads) and must not be unloaded while anything uses it, so
// the handle is never closed.
std::mutex gMutex;
// Weak entries do not keep a Client alive; the next load of that path simply overwrites an expired
// entry.
std::map<std::string, std::weak_ptr<Client>> gLoaded;
}  // namespace

Expected<std::shared_ptr<Client>> Client::load(const std::string& libraryPath) {
    std::lock_guard lock(gMutex);
    if (auto it = gLoaded.find(libraryPath); it != gLoaded.end()) {
        // Only a live Client is reused; an expired entry falls through to a fresh load.
        if (auto existing = it->second.lock()) return existing;
    }
    std::string why;
    const os::SharedLibrary library = os::SharedLibrary::load(libraryPath, why);
    if (!library) {
        return unexpected("Não foi possível carregar a biblioteca cliente do Firebird (" + libraryPath + "): " + why);
    }
    using GetMaster = Firebird::IMaster* (*)();
    auto getMaster = reinterpret_cast<GetMaster>(library.symbol("fb_get_master_interface"));
    if (!getMaster) {
        return unexpected("A biblioteca " + libraryPath + " não é uma biblioteca cliente do Firebird 3 ou posterior "
                          "(fb_get_master_interface ausente)");
    }
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<Client> client(new Client());
    client->path_ = libraryPath;
        client->master_ = getMaster();
    client->util_ = client->master_->getUtilInterface();
    client->provider_ = client->master_->getDispatcher();
    gLoaded[libraryPath] = client;
    return client;
}

Expected<std::string> clientVersion(const std::string& libraryPath) {
    auto client = Client::load(libraryPath);
    if (!client) return unexpected(client.error());
    const unsigned v = (*client)->util()->getClientVersion();
    // The high bits hold the major and the low byte holds the minor: 0x0305 gives "3.5".
    return std::to_string(v >> 8) + "." + std::to_string(v & 0xFF);
}

Client::~Client() {
    // Releases the dispatcher that load fetched; master and util are not released here.
    if (provider_) provider_->release();
    // The library itself stays loaded on purpose (see above).
}

// Formats the status into an 8192-byte buffer and keeps at most the count returned. It then strips
// trailing line feeds and NULs, so the text ends at its last visible character.
std::string Client::formatStatus(Firebird::IStatus* status) const {
    std::string buffer(8192, '\0');
    unsigned n = util_->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), status);
    buffer.resize(n < buffer.size() ? n : buffer.size());
    while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\0')) buffer.pop_back();
    return buffer;
}

}  // namespace tavo::fb
