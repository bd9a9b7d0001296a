#pragma once
// The engine the archive's tests run on. A test program may use either the
// test server or the embedded engine, never both, so the same tests are built
// twice, each with one of the two definitions.
#include <string>

#include "fb_test_server.hpp"

namespace tavo::test {

// The engine, and the TAVO.INI server text that reaches it ("127.1/PORT" for
// the test server, empty for a local file opened by the embedded engine).
const FirebirdEngine& archiveEngine(std::string& server);

}  // namespace tavo::test
