// One extraction through the project's archive tool, for whole-process
// comparisons with Debian's bsdtar on the same archive.
//   archive_extract ARCHIVE DEST_FOLDER
#include <cstdio>
#include <exception>

#include "update/archive_tool.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DEST_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        return tavo::descompactaArquivo(argv[2], argv[1]) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
