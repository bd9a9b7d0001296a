// Arbitrary bytes as an update package, extracted into a folder inside a
// fenced scratch folder: the extraction succeeds or throws the tool's own
// failure text; nothing appears outside the destination, no temporary file is
// left behind, no link or special file is made, and the size limit holds.
#include <cstring>

#include "fuzz_support.hpp"
#include "update/archive_tool.hpp"

using namespace tavo;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLimit = 4u << 20;

std::uint64_t checkTree(const fs::path& folder) {
    std::uint64_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto status = it->symlink_status();
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) std::abort();  // a link, device, FIFO or socket
        if (ehArquivoTemporarioDeExtracao(it->path().filename().string())) std::abort();
        bytes += fs::file_size(it->path());
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFolder scratch("archive");
    // scratch/fence/dest: an entry escaping dest would land in fence or scratch.
    const fs::path fence = scratch.path() / "fence";
    const fs::path dest = fence / "dest";
    const fs::path package = scratch.path() / "pacote.zip";
    fs::remove_all(fence);
    fs::create_directories(dest);
    fuzz::writeBytes(package, fuzz::asText(data, size));

    ExtractOptions options;
    options.limits.maxTotalBytes = kLimit;
    options.limits.maxEntries = 1000;
    try {
        (void)descompactaArquivo(dest.string() + "/", package.string(), options);
    } catch (const std::runtime_error& e) {
        if (std::strncmp(e.what(), kExtractFailurePrefix.data(), kExtractFailurePrefix.size()) != 0) std::abort();
    }

    for (const auto& e : fs::directory_iterator(scratch.path()))
        if (e.path() != fence && e.path() != package) std::abort();
    for (const auto& e : fs::directory_iterator(fence))
        if (e.path() != dest) std::abort();
    // One block of slack: the limit is checked as blocks arrive.
    if (checkTree(dest) > kLimit + (1u << 20)) std::abort();
    return 0;
}
