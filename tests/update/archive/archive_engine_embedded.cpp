/*
 * Binds the archive tests to the embedded engine, with an empty server text.
 */
#include "archive_engine.hpp"

namespace tavo::test {

const FirebirdEngine& archiveEngine(std::string& server) {
    server.clear();
    return firebirdEmbedded();
}

}  // namespace tavo::test
