// A small program the process tests start. It writes what it saw (arguments,
// working folder, where its output goes, whether it leads its own session) to
// "helper-out.txt" in its working folder, written whole by a rename.
//   --wait-for FILE   first wait until FILE exists (at most 60 s)
//   --stay            then stay alive (at most 60 s) until killed
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {
bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

std::string link(const char* p) {
    char buf[4096];
    const ssize_t n = ::readlink(p, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
}  // namespace

int main(int argc, char** argv) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool stay = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait-for") == 0 && i + 1 < argc) {
            while (!exists(argv[i + 1]) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
        }
    }
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) return 2;
    {
        std::ofstream out("helper-out.txt.tmp", std::ios::binary);
        out << "pid=" << ::getpid() << "\n";
        out << "cwd=" << cwd << "\n";
        out << "stdout=" << link("/proc/self/fd/1") << "\n";
        out << "sessionleader=" << (::getsid(0) == ::getpid() ? 1 : 0) << "\n";
        for (int i = 0; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    }
    std::rename("helper-out.txt.tmp", "helper-out.txt");
    while (stay && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
