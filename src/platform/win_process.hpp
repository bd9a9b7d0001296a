#pragma once
// Starting processes on Windows, shared by the process, system and batch
// runner facilities. Windows only.
#include <chrono>
#include <string>

#include "base/expected.hpp"
#include "platform/process.hpp"

namespace tavo::win {

// A program of the system folder ("cmd.exe" -> "C:\Windows\System32\cmd.exe"),
// so a file of that name in the working folder or on PATH is never taken.
std::string systemProgram(const std::string& name);

// Runs `commandLine` as written, with `application` as the file to start
// (found from the command line when empty), input on NUL and both output
// streams collected while it runs, without a window. It runs in a job of its
// own, so at `timeout` the whole tree it started is ended with it.
Expected<CapturedRun> runCapturedLine(const std::string& application, const std::string& commandLine,
                                      std::chrono::milliseconds timeout);

}  // namespace tavo::win
