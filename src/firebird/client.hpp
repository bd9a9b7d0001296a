#pragma once
// The Firebird client library, loaded at run time from a path the operator
// chooses (the toolkit's ClientLib). Nothing links against libfbclient: the
// library is opened with dlopen and reached through its master interface.
#include <memory>
#include <string>

#include "base/expected.hpp"

namespace Firebird {
class IMaster;
class IUtil;
class IProvider;
class IStatus;
}  // namespace Firebird

#include "platform/library_names.hpp"

namespace tavo::fb {

// The library file name this platform uses where the suite's design names
// "fbclient.dll".
inline constexpr const char* kClientLibraryName = kClientLibraryFile;
// Where the distribution installs it (the stand-in for the system folder).
inline constexpr const char* kSystemLibraryFolder = kSharedLibraryFolder;

// The client library's version as "major.minor" (IUtil::getClientVersion), or
// an error naming the path when it cannot be loaded.
Expected<std::string> clientVersion(const std::string& libraryPath);

class Client {
public:
    // Opens the library and fetches its master interface. Fails with a text that
    // names the path and the loader's reason. A library already loaded by this
    // process under the same path is shared.
    static Expected<std::shared_ptr<Client>> load(const std::string& libraryPath);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const std::string& path() const { return path_; }
    Firebird::IMaster* master() const { return master_; }
    Firebird::IUtil* util() const { return util_; }
    Firebird::IProvider* provider() const { return provider_; }

    // The full text of a failed call's status vector (every line, joined by
    // line feeds), as the client formats it.
    std::string formatStatus(Firebird::IStatus* status) const;

private:
    Client() = default;
    std::string path_;
    Firebird::IMaster* master_ = nullptr;
    Firebird::IUtil* util_ = nullptr;
    Firebird::IProvider* provider_ = nullptr;
};

}  // namespace tavo::fb
