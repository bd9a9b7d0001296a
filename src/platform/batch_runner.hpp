#pragma once
// A stand-in for cmd.exe running the small batch subset the service writes:
// "@" before a command, "echo" (text, "echo.", on/off), "rem", labels, "goto",
// "if [not] errorlevel N <command>", "exit [/b] [N]", blank lines, and "%%" for
// a percent sign. "NET USE <\\host\share|//host/share> <password>
// /USER:<user> [/PERSISTENT:YES|NO]" checks the account against that SMB share
// with Samba's smbclient, handing it the credentials in a file only the service
// can read (never on a command line or in an environment), and sets the
// errorlevel from the outcome (0 success, 2 failure), as NET USE does. Any
// other command fails as an unknown command does (errorlevel 9009). Commands
// are never echoed, so a password on a command line never reaches the output.
#include <chrono>
#include <string>

#include "base/expected.hpp"

namespace tavo {

struct BatchRunnerOptions {
    // The SMB client; looked up on PATH when it names no folder.
    std::string smbclient = "smbclient";
    // A server that accepts the connection and never answers would hold the run.
    std::chrono::milliseconds netUseTimeout{60000};
    // Where the short-lived credentials file is made; the batch file's folder
    // when empty (the service's own folder, which only the service writes).
    std::string credentialsDir;
};

struct BatchResult {
    int errorLevel = 0;
    std::string output;       // what the batch wrote to standard output, lines ending in CR LF
    std::string diagnostics;  // what it wrote to standard error (cmd.exe does not capture this)
};

// Runs the batch file (Windows-1252 text; output in UTF-8). Fails only when
// the file cannot be read.
Expected<BatchResult> runBatchFile(const std::string& path, const BatchRunnerOptions& options = {});

}  // namespace tavo
