#pragma once
// Facts about the running process and small system calls the service host needs.
#include <string>
#include <vector>

namespace tavo {

// Absolute path of the running executable ("/proc/self/exe").
std::string executablePath();

// Runs a program with the given arguments (no shell), waits for it and returns
// its exit status, or -1 when it could not be started. Output is inherited.
int runAndWait(const std::vector<std::string>& argv);

// Finds a program on PATH; empty when absent.
std::string findOnPath(const std::string& program);

}  // namespace tavo
