/*
 * Binds the archive tests to the TCP test server, with its "127.1/PORT" server text.
 */
#include "archive_engine.hpp"

namespace tavo::test {

const FirebirdEngine& archiveEngine(std::string& server) {
    const FirebirdEngine& e = firebirdServer();
    server = "127.1/" + std::to_string(e.port);
    return e;
}

}  // namespace tavo::test
