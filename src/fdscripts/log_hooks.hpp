#pragma once
// What the script runner needs of the database session log: marking the
// session with the suite user's name, or switching the log off for the
// session. The session log implements it; the toolkit only calls it, so the
// two libraries do not depend on each other.
#include <string>
#include <vector>

namespace tavo::fb {
class Session;
}

namespace tavo {

class ILogDBHooks {
public:
    virtual ~ILogDBHooks() = default;
    // `params` is the connection's parameter list ("name=value" lines, as
    // TFDScripts::connectionParams gives it): the session log finds the
    // database, server, port and login there.
    //
    // The session log's instance for this connection, then its log start and
    // the suite user's name. May throw; the caller ignores failures.
    virtual void iniciaLog(fb::Session& connection, const std::vector<std::string>& params,
                           const std::string& logUsuarioSistema) = 0;
    // The session log's instance for this connection, then "log off". May throw.
    virtual void logDesligado(fb::Session& connection, const std::vector<std::string>& params) = 0;
};

}  // namespace tavo
