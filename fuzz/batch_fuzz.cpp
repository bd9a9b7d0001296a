// Arbitrary bytes as a batch file: the runner ends (loops are bounded), sets
// an errorlevel, and never starts a program. NET USE reaches a client that
// does not exist, so no share is ever contacted.
#include "fuzz_support.hpp"
#include "platform/batch_runner.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFolder scratch("batch");
    static const auto path = scratch.path() / "AUTENTICA.BAT";
    fuzz::writeBytes(path, fuzz::asText(data, size));
    BatchRunnerOptions options;
    options.smbclient = (scratch.path() / "no-smbclient").string();
    options.credentialsDir = scratch.path().string();
    options.netUseTimeout = std::chrono::milliseconds(200);
    if (!runBatchFile(path.string(), options)) std::abort();  // the file is there
    // The credentials file of a NET USE must never outlive the command.
    for (const auto& e : std::filesystem::directory_iterator(scratch.path()))
        if (e.path() != path) std::abort();
    return 0;
}
