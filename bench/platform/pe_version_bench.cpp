// versaoArquivo on PE files of growing size: the reader touches only the
// headers, the resource tree and the version block, so the time per call must
// stay flat while the file grows (bytes_per_second grows with the file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pe_version.hpp"
#include "platform/pe_builder.hpp"

namespace {

std::string makePe(std::size_t codeBytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tavo_bench_pe_" + std::to_string(codeBytes) + ".exe")).string();
    std::ofstream(path, std::ios::binary) << tavo::test::buildPe({.fileVersion = {9, 20, 0, 0}, .codeSize = codeBytes});
    return path;
}

void BM_VersaoArquivo(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string path = makePe(size);
    for (auto _ : state) {
        std::string v = tavo::versaoArquivo(path);
        if (v != "9.20.0.0") state.SkipWithError("wrong version");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_VersaoArquivo)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20)->Arg(256 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
