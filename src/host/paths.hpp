#pragma once
// Where the suite's INI file lives and the suite's folders and database paths
// by short code, built from section "TAVO" of TAVO.INI.
#include <stdexcept>
#include <string>

#include "base/service_config.hpp"

namespace tavo {

inline constexpr const char* kTavoIni = "TAVO.INI";
inline constexpr const char* kMarkerFolder = "TAVO_8";

// What the path functions read from the host: the folder that stands in for
// the executable's own folder, and the environment (APPDATA, USERDOMAIN).
struct HostEnvironment {
    std::string exeDir;  // with or without a final "/"
    EnvLookup env = processEnvironment();
    std::string envValue(const std::string& name) const;
};

// Raised when a folder that a code names cannot be created; the text is the
// suite's own ("Não é possível criar o diretório: " + folder).
class PathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The existing file `name` in `folder` whatever the letter case of its name
// (the suite's Windows programs do not care), else folder + name.
std::string fileInFolder(const std::string& folder, const std::string& name);

// The path cut after the first "TAVO_8" (any letter case, written back in
// upper case); a path without the marker is returned unchanged.
std::string cutAtMarker(const std::string& path);

// The folder, ending with "/", in which `fileName` is to be used: the
// executable's folder, or the per-user folder of a terminal-services
// installation (created, with a one-time copy of the file). Never fails.
// The per-user folder is under APPDATA, or under the folder that key
// DOWNLOAD_SV_APPDATA of section COFIG names when `svAppData` allows it (the
// service's own override; the suite's programs never look at it).
std::string caminhoINI(const std::string& fileName, const HostEnvironment& host, bool svAppData = true);

// The folder or database path for a code ("B", "TD", "TB", "EXE", ...),
// compared in upper case. Throws PathError when a folder it must create cannot
// be created, and ConversionError when "Ano" or a numeric suffix that the code
// computes with is not a whole number. Unknown codes give "" in the server
// layout and the table-definitions folder in the local layout.
std::string retornaCaminho(const std::string& code, const HostEnvironment& host);

}  // namespace tavo
