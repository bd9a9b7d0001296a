/*
 * Locates the suite's INI file and turns short codes into folder and database paths. caminhoINI
 * chooses between the executable's folder and a per-user copy for terminal-services installations.
 * readKeys loads section "TAVO" of the INI file found there and fills in fallbacks. retornaCaminho
 * picks the server or the local layout depending on whether a server name is set, and builds each
 * path from those keys, creating some folders on demand. fileInFolder lets every lookup ignore the
 * letter case of file names.
 */
#include "host/paths.hpp"

#include <filesystem>

#include "base/files.hpp"
#include "base/ini.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace tavo {

namespace {

// This machine's path separator; the database server's own separator is
// chosen by "SO_Servidor".
constexpr char kLocalSep = '/';
const std::string kLocal(1, kLocalSep);

// An empty folder becomes "/" on its own.
std::string withSep(std::string dir) {
    if (dir.empty() || dir.back() != kLocalSep) dir += kLocalSep;
    return dir;
}

struct TavoKeys {
    std::string ano, servidor, servidorFotos, servidorTabdef, soServidor, cam, fot, dir, camTabdef, dirTabdef, dirFotos;
};

TavoKeys readKeys(const HostEnvironment& host) {
    const IniFile ini = IniFile::load(fileInFolder(caminhoINI(kTavoIni, host), "tavo.ini"));
    // Missing keys read as "", except SO_Servidor, which defaults to "WINDOWS".
    auto get = [&](const char* key, const char* def = "") { return ini.readString("TAVO", key, def); };
    TavoKeys k{get("Ano"), get("Servidor"), get("ServidorFOTOS"), get("ServidorTABDEF"), get("SO_Servidor", "WINDOWS"),
               get("Caminho_Base_Dados"), get("Caminho_Base_Fotos"), get("Diretorio_Servidor"),
               get("Caminho_Base_Dados_TABDEF"), get("Diretorio_Servidor_TABDEF"), get("Diretorio_Servidor_FOTOS")};
    // The table-definition and photo folders fall back to the data folder. The table-definition
    // database falls back to the data path cut at the marker folder and to the main server.
    if (trim(k.dirTabdef).empty()) k.dirTabdef = k.dir;
    if (trim(k.dirFotos).empty()) k.dirFotos = k.dir;
    if (k.camTabdef.empty()) k.camTabdef = cutAtMarker(k.cam);
    if (k.servidorTabdef.empty()) k.servidorTabdef = k.servidor;
    return k;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isFdbFile(const std::string& path) {
    const auto slash = path.find_last_of("/\\:");
    const auto dot = path.rfind('.');
    // A dot counts only after the last "/", "\" or ":". "C:\A.B\DADOS" has no extension, while
    // "X/FOTOS.fdb " does and matches.
    const std::string ext = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? "" : path.substr(dot);
    return upperAscii(trim(ext)) == ".FDB";
}

std::string created(const std::string& folder) {
    // Returns the folder when it exists or was just made. Otherwise it throws PathError, so
    // callers never get a path that is not there.
    if (!directoryExists(folder) && !createDirectory(folder))
        throw PathError("Não é possível criar o diretório: " + folder);
    return folder;
}

}  // namespace

std::string HostEnvironment::envValue(const std::string& name) const {
    // With no lookup function every variable reads as "".
    if (!env) return {};
    return env(name).value_or("");
}

std::string fileInFolder(const std::string& folder, const std::string& name) {
    const std::string dir = withSep(folder);
    // Exact case is tried first. The directory scan runs only on a miss, and an unreadable
    // directory ends it silently. The fallback path may not exist, which leaves the decision to
    // the caller's load.
    if (fileExists(dir + name)) return dir + name;
    std::error_code ec;
    for (fs::directory_iterator it(pathOf(dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = textOf(it->path().filename());
        if (equalsIgnoreCaseAscii(candidate, name) && fileExists(dir + candidate)) return dir + candidate;
    }
    return dir + name;
}

std::string cutAtMarker(const std::string& path) {
    const auto pos = findIgnoreCaseAscii(path, kMarkerFolder);
    // Example: "d:\dados\tavo_8\base" gives "d:\dados\TAVO_8".
    if (pos == std::string::npos) return path;
    return path.substr(0, pos) + kMarkerFolder;
}

std::string caminhoINI(const std::string& fileName, const HostEnvironment& host, bool svAppData) {
    const std::string exeDir = withSep(host.exeDir);
    std::string userBase = host.envValue("APPDATA");
    const IniFile ini = IniFile::load(fileInFolder(exeDir, kTavoIni));
    // Only an exact "S", after trimming, turns on terminal services.
    const bool terminal = trim(ini.readString("TAVO", "TERMINAL_SERVICES", "N")) == "S";
    bool ownFolder = false;
    if (terminal) {
        ownFolder = trim(ini.readString("TAVO", "TERMINAL_SERVICES_INSTALL_CORVANTI_CIDADE_TAVO_EXES", "N")) == "S";
        // The override applies only in terminal mode, when svAppData allows it and the folder
        // exists.
        const std::string override = svAppData ? trim(ini.readString("COFIG", "DOWNLOAD_SV_APPDATA", "")) : "";
        if (!override.empty() && directoryExists(override)) userBase = override;
    }
    // Outside terminal services the own-folder flag and the environment are ignored.
    if (!terminal) return exeDir;

    std::string userDir;
    if (!trim(userBase).empty()) {
        // The separator follows the style already in the base: "/" if it holds one, otherwise "\".
        const std::string sep = userBase.find('/') != std::string::npos ? "/" : "\\";
        userDir = userBase + sep + "Corvanti" + sep;
        // For one specific user domain, or when the INI flag asks for it, the third-from-last
        // piece of exeDir (spaces replaced by "_") becomes an extra folder level.
        if (upperAscii(trim(host.envValue("USERDOMAIN"))) == "DCCORVANTI" || ownFolder) {
            const auto parts = split(trim(replaceAll(exeDir, " ", "_")), kLocalSep);
            if (parts.size() > 2) {
                const std::string owner = trim(parts[parts.size() - 3]);
                if (!owner.empty()) userDir += owner + sep;
            }
        }
        userDir += std::string(kMarkerFolder) + sep;
    }
    // Without APPDATA or an override there is no per-user folder.
    if (userDir.empty()) return exeDir;
    const std::string source = fileInFolder(exeDir, fileName);
    const std::string copy = userDir + extractFileName(source);
    // The copy is made only once. An existing per-user file wins over the one in exeDir, and
    // skip_existing leaves a file that appears meanwhile untouched.
    if (!fileExists(copy)) {
        std::error_code ec;
        // A failure to create or copy falls back to the executable's folder, which keeps the
        // "never fails" promise.
        if (!forceDirectories(userDir)) return exeDir;
        fs::copy_file(pathOf(source), pathOf(copy), fs::copy_options::skip_existing, ec);
        if (ec) return exeDir;
    }
    // exeDir is returned unless the per-user copy is actually present.
    return fileExists(copy) ? userDir : exeDir;
}

std::string retornaCaminho(const std::string& codeIn, const HostEnvironment& host) {
    const TavoKeys k = readKeys(host);
    const std::string code = upperAscii(codeIn);
    // Only "LINUX", in exactly that case, gives "/"; any other value gives "\". S separates server
    // paths and L separates local ones.
    const std::string S = k.soServidor == "LINUX" ? "/" : "\\";
    const std::string& L = kLocal;
    const std::string baseCut = cutAtMarker(k.cam);
    const std::string dirCut = cutAtMarker(k.dir);
    const std::string tabDirCut = cutAtMarker(k.dirTabdef);
    const std::string first2 = code.substr(0, 2);
    const std::string first3 = code.substr(0, 3);
    auto Y = [&] { return strToInt(k.ano); };
    // The year the numbered codes name: the suffix after two letters, or 1 without one.
    auto yearBack = [&](int sign) {
        const std::string suffix = code.substr(2);
        // With Ano "2024", "DA" gives 2023, "DA2" gives 2022 and "DS3" gives 2027.
        return std::to_string(Y() + sign * (suffix.empty() ? 1 : strToInt(suffix)));
    };
    const std::string arq = "ARQ";

    // Server layout. Codes starting with "D" are local folders ending in L. Codes starting with
    // "B" are "server:path" strings ending in the server's separator.
    if (!k.servidor.empty()) {
        const std::string srvCam = k.servidor + ":" + k.cam;
        if (code == "D") return k.dir + arq + k.ano + L;
        if (code == "DF") return k.dirFotos + "FOTOS" + L;
        if (code == "B") return srvCam + arq + k.ano + S;
        // Caminho_Base_Fotos may name the .FDB file itself or the folder above "FOTOS".
        if (code == "BF")
            return isFdbFile(k.fot) ? k.servidorFotos + ":" + k.fot
                                    : k.servidorFotos + ":" + k.fot + "FOTOS" + S + "TAVOFOTOS.FDB";
        if (first2 == "DA") return k.dir + arq + yearBack(-1) + L;
        if (first2 == "DS") return k.dir + arq + yearBack(+1) + L;
        if (first2 == "BA") return srvCam + arq + yearBack(-1) + S;
        if (first2 == "BS") return srvCam + arq + yearBack(+1) + S;
        if (first3 == "B2A") return srvCam + arq + std::to_string(Y() - 2) + S;
        if (first3 == "B3A") return srvCam + arq + std::to_string(Y() - 3) + S;
        if (first3 == "B4A") return srvCam + arq + std::to_string(Y() - 4) + S;
        // A separator is added only when the cut path lacks one.
        if (code == "TD") return endsWith(tabDirCut, L) ? tabDirCut + "TABDEF" + L : tabDirCut + L + "TABDEF" + L;
        if (code == "TB") {
            const std::string p = k.servidorTabdef + ":" + k.camTabdef;
            return endsWith(p, S) ? p + "TABDEF" + S : p + S + "TABDEF" + S;
        }
        if (code == "BK") return k.cam + arq + k.ano + S;
        if (code == "BKF") return isFdbFile(k.fot) ? k.fot : k.fot + "FOTOS" + S + "TAVOFOTOS.FDB";
        if (code == "BKA") return k.cam + arq + std::to_string(Y() - 1) + S;
        if (code == "BKT") return k.cam + arq + k.ano + S + "TEMP" + S;
        const std::string year = k.dir + arq + k.ano + L;
        if (code == "BKAD") return created(year + "BCK" + L);
        // The server's own path for the same folder keeps the server table's "\".
        if (code == "BKAB") {
            // The folder is created locally, but the server's view of the same folder is returned.
            created(year + "BCK" + L);
            return k.cam + arq + k.ano + "\\BCK\\";
        }
        if (code == "AP") return k.dir;
        if (code == "TPD") return created(year + "TEMP" + L);
        if (code == "TPB") {
            created(year + "TEMP" + L);
            return k.cam + arq + k.ano + "\\TEMP\\";
        }
        if (code == "DE") return created(year + "EXPORTA" + L);
        if (code == "DI") return created(year + "IMPORTA" + L);
        if (code == "RTM") return created(k.dir + "RTM" + L);
        if (code == "EXE") return endsWith(dirCut, L) ? dirCut : dirCut + L;
        // Unknown codes give "" in the server layout.
        return {};
    }

    // Local layout: the "D" and "B" codes give the same path, and every path uses S.
    if (code == "B" || code == "D" || code == "BK") return k.cam + arq + k.ano + S;
    if (first2 == "BA" || first2 == "DA") return k.cam + arq + yearBack(-1) + S;
    if (first3 == "B2A") return k.cam + arq + std::to_string(Y() - 2) + S;
    if (first3 == "B3A") return k.cam + arq + std::to_string(Y() - 3) + S;
    if (first3 == "B4A") return k.cam + arq + std::to_string(Y() - 4) + S;
    if (code == "AP") return k.cam;
    const std::string year = k.cam + arq + k.ano + S;
    // Both "BKAD" and "BKAB" create and return the same folder here.
    if (code == "BKAD" || code == "BKAB") return created(year + "BCK" + S);
    if (code == "TPB" || code == "TPD") return created(year + "TEMP" + S);
    if (code == "DE") return created(year + "EXPORTA" + S);
    if (code == "DI") return created(year + "IMPORTA" + S);
    if (code == "RTM") return created(k.cam + "RTM" + S);
    if (code == "EXE") return endsWith(baseCut, S) ? baseCut : baseCut + S;
    // Unknown codes, including "TD", "TB", "DF", "BF" and "DS", fall through to the
    // table-definitions folder.
    return endsWith(baseCut, S) ? baseCut + "TABDEF" + S : baseCut + S + "TABDEF" + S;
}

}  // namespace tavo
