#pragma once
// The Firebird engine the integration tests use, started once per test
// program from scripts/firebird-server.sh and stopped when the program ends.
//
// A program uses either a server (firebirdServer) or the embedded engine
// alone (firebirdEmbedded): both point the client at a private Firebird root
// through the FIREBIRD and FIREBIRD_LOCK variables, which the client reads
// when it is first loaded. While a server holds the private users database,
// the embedded engine cannot manage users, hence the split.
#include <string>

namespace tavo::test {

struct FirebirdEngine {
    int port = 0;             // 0 for the embedded engine alone
    std::string root;         // private Firebird root
    std::string scratch;      // folder for the test's databases
    std::string adminPassword;
    std::string clientLibrary;  // the system's client library

    // "127.0.0.1/PORT:" + path: a database on the test server.
    std::string onServer(const std::string& path) const;
    // "127.0.0.1/PORT": the server's host for the services manager.
    std::string host() const;
};

// Starts the server (once). A failure to start fails the calling test with a
// message that names the script.
const FirebirdEngine& firebirdServer();
// Prepares the private root for the embedded engine (once).
const FirebirdEngine& firebirdEmbedded();

}  // namespace tavo::test
