#pragma once
// A loopback server started by one of the project's scripts/<name>-server.sh
// ("start DIR ..." prints KEY=VALUE lines; "stop DIR" ends it).
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace tavo::test {

class ScriptServer {
public:
    // Runs `scripts/<script> start <dir> args...` with the extra environment.
    ScriptServer(std::string script, std::vector<std::string> args = {}, std::map<std::string, std::string> env = {});
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    // Empty when the server runs; else what went wrong, naming the script.
    const std::string& failure() const { return failure_; }
    std::string value(const std::string& key) const;
    int port(const std::string& key) const { return std::stoi(value(key)); }
    const std::string& dir() const { return dir_.path(); }

private:
    std::string script_;
    TempDir dir_;
    std::map<std::string, std::string> values_;
    std::string failure_;
    bool started_ = false;
};

// Lines of a file (empty when it is missing).
std::vector<std::string> fileLines(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> folderEntries(const std::string& path);

}  // namespace tavo::test
