#pragma once
// Unpacking update packages (zip, 7z, rar, rar5) into a folder, and copying one
// file. Extraction never writes outside the destination folder, never leaves a
// half-written file under a real name, and fails plainly on a damaged,
// truncated or oversized archive.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/service_config.hpp"

namespace tavo {

inline constexpr std::string_view kExtractFailurePrefix = "Ocorreram problemas!!!";
inline constexpr std::string_view kArquivoNaoEncontrado = "Arquivo não encontrado!";

// What one archive may write. A few hundred KiB of zip can hold gigabytes of
// zeros; these limits turn that into a failed extraction with a clear message.
// Zero switches a limit off.
struct ExtractLimits {
    std::uint64_t maxTotalBytes = 16ull << 30;  // all entries together
    std::uint64_t maxRatio = 2000;              // unpacked bytes per packed byte (only above 64 MiB unpacked)
    std::uint64_t maxEntries = 200000;
};

// The limits set in [EXTRACAO] of DOWNLOAD_TAVO8_SV.ini.
ExtractLimits extractLimitsFrom(const ServiceConfig& config);

struct ExtractProgress {
    std::string entry;              // the entry being written
    std::uint64_t bytesDone = 0;    // unpacked bytes written so far, whole archive
    std::uint64_t archiveBytes = 0; // size of the archive file
    std::uint64_t archiveRead = 0;  // packed bytes consumed so far (for a time estimate)
};

struct ExtractOptions {
    ExtractLimits limits;
    std::function<void(const ExtractProgress&)> progress;  // now and then, and once at the end
    std::function<bool()> abort;                           // true: stop now (the service is stopping)
};

// Unpacks every entry of `arquivoCompactado` below `pastaDestino`, recreating
// inner folders and replacing existing files without asking. Returns true when
// every entry is in place. Any failure throws std::runtime_error whose text is
// "Ocorreram problemas!!!", a lone carriage return, "Erro: " and the reason.
bool descompactaArquivo(const std::string& pastaDestino, const std::string& arquivoCompactado,
                        const ExtractOptions& options = {});

// Copies `Origem` to `Destino` (replaced whole, never left half-written).
// Throws std::runtime_error("Arquivo não encontrado!") when `Origem` does not
// exist. True when the bytes copied equal the size of `Origem`.
bool CopiaArq(const std::string& Origem, const std::string& Destino);

// True for the name of a temporary file the extractor writes beside a target
// before renaming it: what a run killed half-way leaves behind.
bool ehArquivoTemporarioDeExtracao(std::string_view nomeArquivo);

}  // namespace tavo
