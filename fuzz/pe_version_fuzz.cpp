// Arbitrary bytes as a program file: the version reader gives a version or
// nothing, whatever the headers, sections and resource tree claim.
#include "fuzz_support.hpp"
#include "platform/pe_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string version = tavo::versaoArquivoDeBytes(tavo::fuzz::asText(data, size));
    // "a.b.c.d" of 16-bit numbers at most.
    if (version.size() > 23) std::abort();
    return 0;
}
