/*
 * Starts a test server by running a project script through the shell and keeps the KEY=VALUE lines
 * it prints for lookup. The destructor runs the same script with stop on the same TempDir, and
 * only if started_ is set. Also holds small file and folder reading helpers.
 */
#include "support/script_server.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavo::test {

namespace {
// Wraps s in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

ScriptServer::ScriptServer(std::string script, std::vector<std::string> args, std::map<std::string, std::string> env)
    : script_(sourceDir() + "/scripts/" + std::move(script)) {
    std::string cmd = "env";
    for (const auto& [k, v] : env) cmd += " " + shellQuote(k + "=" + v);
    cmd += " " + shellQuote(script_) + " start " + shellQuote(dir_.path());
    for (const auto& a : args) cmd += " " + shellQuote(a);
    // Stderr is merged into the captured output so that failure_ shows why a start failed.
    cmd += " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        failure_ = "cannot run " + script_;
        return;
    }
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = ::pclose(p);
    started_ = true;  // a half-started server is stopped too
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        // A line counts only when no space comes before its first '=': PORT=8080 stores PORT,
        // while "note: a=b" is skipped because its space comes first. A repeated key keeps the
        // last value.
        if (eq != std::string::npos && line.find(' ') > eq) values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (status != 0) failure_ = script_ + " start failed (is scripts/setup.sh run?): " + out;
}

ScriptServer::~ScriptServer() {
    if (!started_) return;
    const std::string cmd = shellQuote(script_) + " stop " + shellQuote(dir_.path()) + " >/dev/null 2>&1";
    [[maybe_unused]] const int rc = std::system(cmd.c_str());
}

// A missing key gives an empty string, which makes port() throw from std::stoi.
std::string ScriptServer::value(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code form turns a missing folder into an empty list instead of throwing. Sorting
    // fixes the otherwise unspecified order.
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tavo::test
