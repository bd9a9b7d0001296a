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

// Unpacks every entry of `arquivoCompactado` (zip, 7z, RAR 4 or RAR 5, told
// apart by content) below `pastaDestino`, recreating inner folders and
// replacing existing files without asking. Returns true when every entry is in
// place. Any failure throws std::runtime_error whose text is
// "Ocorreram problemas!!!", a lone carriage return, "Erro: " and the reason.
//
// - Each file is written to ".<name>.tavo-extract-XXXXXX" beside its target and
//   renamed over it only once its data read to the end with a good checksum;
//   on failure the temporary file is removed and the previous file stays.
// - Written files get the entry's modification time and mode 0644, or 0755
//   when the entry is executable.
// - Refused, failing the whole call before anything of that entry is written:
//   names with a ".." part, absolute names, drive letters ("C:\x", "C:x"), UNC
//   names ("\\server\share"), with "\" taken as a separator too; symbolic
//   and hard links (whatever they point at); devices, FIFOs and sockets.
//   Entries before the refused one stay written; nothing lands outside.
// - A zip name without the UTF-8 flag is read as UTF-8 when it is valid UTF-8
//   (Info-ZIP on Linux), else as code page 850 (DOS and Windows tools).
// - A zip whose central directory is missing (a cut download) fails.
bool descompactaArquivo(const std::string& pastaDestino, const std::string& arquivoCompactado,
                        const ExtractOptions& options = {});

// Copies `Origem` to `Destino` (replaced whole, never left half-written).
// Throws std::runtime_error("Arquivo não encontrado!") when `Origem` does not
// exist. True when the bytes copied equal the size of `Origem`.
// libarchive's version as the loaded library reports it.
std::string archiveLibraryVersion();

bool CopiaArq(const std::string& Origem, const std::string& Destino);

// True for the name of a temporary file the extractor writes beside a target
// before renaming it: what a run killed half-way leaves behind.
bool ehArquivoTemporarioDeExtracao(std::string_view nomeArquivo);

}  // namespace tavo
