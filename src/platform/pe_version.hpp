#pragma once
// Reader of the fixed file version held in a Windows program's version
// resource (VS_FIXEDFILEINFO). It is our own parser of the PE format, so the
// service reads the versions of Windows programs on any host. It reads only the
// headers, the section table, the resource directory and the version resource,
// never the rest of the file, and checks every offset against the bytes it has.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

// The version text "A.B.C.D" of the file version (not the product version, not
// the string table), each component an unsigned 16-bit number in plain decimal;
// "0" when the file is missing, empty, not a PE file, truncated or malformed, or
// has no version resource. Never throws.
std::string versaoArquivo(const std::string& arquivo);

// The same over bytes already in memory (for the fuzzer and the tests).
std::string versaoArquivoDeBytes(std::string_view bytes);

// True when the file starts with the MZ header and a valid "PE\0\0" signature.
bool ehArquivoPE(const std::string& arquivo);

#ifdef _WIN32
// The same version as Windows reads it (GetFileVersionInfoW), for checking the
// portable reader against the system's: "0" when the system finds none.
std::string versaoArquivoDoSistema(const std::string& arquivo);
#endif

}  // namespace tavo
