// tavo-unit-file EXECUTABLE SERVICE_DIR OUTPUT: writes the systemd unit that
// /INSTALL would write for that executable and service folder. The build runs
// it at install time so the packaged unit and /INSTALL's never drift apart.
#include <cstdio>

#include "app/service_unit.hpp"
#include "base/files.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tavo-unit-file EXECUTABLE SERVICE_DIR OUTPUT\n");
        return 2;
    }
    const std::string unit = tavo::unitText(tavo::serviceRegistration(argv[1], argv[2]));
    if (auto w = tavo::writeFileAtomic(argv[3], unit, 0644); !w) {
        std::fprintf(stderr, "tavo-unit-file: %s\n", w.error().message.c_str());
        return 1;
    }
    return 0;
}
