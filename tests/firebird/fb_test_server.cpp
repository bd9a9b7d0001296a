/*
 * Starts the shared Firebird engine at most once per process by running the setup script. It reads
 * the script's KEY=VALUE output into a FirebirdEngine and into environment variables. A static
 * Holder keeps the outcome, so a first failure is repeated on every later call instead of retried.
 * Its destructor stops a started server and removes the scratch folder when the program exits.
 */
#include "fb_test_server.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>

#include "support/test_support.hpp"

namespace tavo::test {

namespace {

std::string script() { return sourceDir() + "/scripts/firebird-server.sh"; }

std::map<std::string, std::string> runScript(const std::string& command, const std::string& scratch) {
    // Script and scratch paths are single-quoted for the shell, and stderr is merged into stdout
    // so a failure message includes the script's errors.
    std::string cmd = "'" + script() + "' " + command + " '" + scratch + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("could not run " + script());
    std::string out;
    std::array<char, 4096> buf{};
    while (auto n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // pclose returns the wait status, so any nonzero value means the script failed or could not
    // finish.
    int rc = pclose(p);
    if (rc != 0) {
        throw std::runtime_error("scripts/firebird-server.sh " + command + " failed (status " + std::to_string(rc) +
                                 "); run scripts/setup.sh to install Firebird. Output:\n" + out);
    }
    // Lines without '=' are ignored, a later duplicate key overwrites an earlier one, and a last
    // line without a newline is still read.
    std::map<std::string, std::string> kv;
    std::size_t pos = 0;
    while (pos < out.size()) {
        auto nl = out.find('\n', pos);
        auto line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? out.size() : nl + 1;
        auto eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

struct Holder {
    FirebirdEngine engine;
    std::string error;
    bool started = false;
    bool server = false;
    // Runs at program exit as a function-local static. It stops only a server it started, and
    // swallows errors because a destructor must not throw. Setting TAVO_KEEP_TEST_DIRS keeps the
    // scratch folder.
    ~Holder() {
        if (server && started) {
            try { runScript("stop", engine.scratch); } catch (...) {}
        }
        if (started && !std::getenv("TAVO_KEEP_TEST_DIRS")) {
            std::error_code ec;
            std::filesystem::remove_all(engine.scratch, ec);
        }
    }
};

Holder& holder() {
    static Holder h;
    return h;
}

const FirebirdEngine& engine(bool server) {
    Holder& h = holder();
    if (!h.started && h.error.empty()) {
        try {
            char tmpl[] = "/tmp/tavo-fb-XXXXXX";
            // mkdtemp replaces the XXXXXX in place, so tmpl then holds the new folder's name.
            if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
            std::string scratch = tmpl;
            auto kv = runScript(server ? "start" : "prepare", scratch);
            h.engine.scratch = scratch + "/";
            h.engine.root = kv["FIREBIRD"];
            // std::stoi throws when PORT is missing or not a number; the catch below stores that
            // as the engine's error.
            h.engine.port = server ? std::stoi(kv["PORT"]) : 0;
            const char* pw = std::getenv("FIREBIRD_ADMIN_PASSWORD");
            h.engine.adminPassword = pw ? pw : "masterkey";
            h.engine.clientLibrary = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
            // Set here, before any test loads the client library.
            setenv("FIREBIRD", kv["FIREBIRD"].c_str(), 1);
            setenv("FIREBIRD_LOCK", kv["FIREBIRD_LOCK"].c_str(), 1);
            h.started = true;
            h.server = server;
        } catch (const std::exception& e) {
            h.error = e.what();
        }
    }
    if (!h.error.empty()) {
        ADD_FAILURE() << h.error;
        throw std::runtime_error("Firebird test engine unavailable (scripts/firebird-server.sh)");
    }
    // The first call decides between server and embedded, and a later call asking for the other
    // mode fails.
    if (h.server != server) {
        ADD_FAILURE() << "a test program must use either the Firebird server or the embedded engine alone";
        throw std::runtime_error("mixed Firebird engines");
    }
    return h.engine;
}

}  // namespace

std::string FirebirdEngine::onServer(const std::string& path) const { return host() + ":" + path; }
std::string FirebirdEngine::host() const { return "127.0.0.1/" + std::to_string(port); }

const FirebirdEngine& firebirdServer() { return engine(true); }
const FirebirdEngine& firebirdEmbedded() { return engine(false); }

}  // namespace tavo::test
