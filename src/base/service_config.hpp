#pragma once
// DOWNLOAD_TAVO8_SV.ini: the values the suite's design leaves to the installer
// (download servers, accounts, passwords, keys, installer names, time-outs). It
// lives in the service folder and is read with the same INI rules as the
// suite's files. Any key can be overridden by the environment variable
// TAVO_<SECTION>_<KEY> (upper case), which is how systemd credentials and tests
// hand in secrets. Nothing secret has a built-in value except the Firebird
// factory password, which the Firebird packages themselves ship.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/ini.hpp"

namespace tavo {

inline constexpr std::string_view kServiceIniName = "DOWNLOAD_TAVO8_SV.ini";

// Looks up an environment variable; replaceable in tests.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup processEnvironment();

class ServiceIni {
public:
    ServiceIni(IniFile file, EnvLookup env);
    static ServiceIni load(const std::string& serviceDir, EnvLookup env = processEnvironment());

    // The environment's TAVO_<SECTION>_<KEY>, else the file's value, else the default.
    std::string get(std::string_view section, std::string_view key, std::string_view fallback) const;
    int getInt(std::string_view section, std::string_view key, int fallback) const;

private:
    IniFile file_;
    EnvLookup env_;
};

struct DownloadServerSettings {
    std::string httpBaseUrl;  // ends with "/" (first server) or "/web/" (second)
    std::string ftpHost;      // host name without the port
    int ftpPort = 21;
    std::string domain;       // shown after "Servidor para Download: "
    std::string ftpUser;
    std::string ftpPassword;
};

struct ServiceConfig {
    std::array<DownloadServerSettings, 2> servers;
    std::string tabexePassword;                 // [TABEXE] SENHA
    std::string cipherKey;                      // [CRIPTOGRAFIA] CHAVE
    std::string firebirdAdminUser = "SYSDBA";   // [FIREBIRD] USUARIO_ADMINISTRADOR
    std::string firebirdAdminPassword = "masterkey";  // [FIREBIRD] SENHA_ADMINISTRADOR
    std::array<std::string, 5> installers{"INSTALADOR_TAVO8_1.EXE", "INSTALADOR_TAVO8_2.EXE", "INSTALADOR_TAVO8_3.EXE",
                                          "INSTALADOR_TAVO8_4.EXE", "INSTALADOR_TAVO8_5.EXE"};
    // [INSTALADORES] TEMPO_LIMITE_MINUTOS: how long a run waits for one
    // installer; one still running then is left alone and the run goes on.
    int installerTimeoutMinutes = 120;
    std::string windowsLauncher;                // [PLATAFORMA] LANCADOR_WINDOWS
    int connectTimeoutSeconds = 60;             // [TRANSFERENCIA] TEMPO_CONEXAO
    int stallTimeoutSeconds = 300;              // [TRANSFERENCIA] TEMPO_SEM_PROGRESSO
    // [TRANSFERENCIA] TENTATIVAS: further tries of a transfer that failed for a
    // network reason, counted from the last try that moved the file on; 0 = none.
    int transferRetries = 5;
    // [TRANSFERENCIA] PAUSA_SEGUNDOS: the pause before the first retry; each
    // further retry in a row waits twice as long, up to PAUSA_MAXIMA_SEGUNDOS.
    int retryPauseSeconds = 5;
    int retryPauseMaxSeconds = 120;
    // [TRANSFERENCIA] DIAS_PARCIAL: partial files older than this many days are
    // removed instead of resumed; 0 = partial files are never kept.
    int partialMaxAgeDays = 7;
    // [SERVICO] INTERVALO_TICK: seconds between ticks. The schedule is made of
    // minutes, so anything but 60 is for demonstrations and tests only.
    int tickIntervalSeconds = 60;
    // [EXTRACAO] LIMITE_TOTAL_MB and RAZAO_MAXIMA: what one update package may
    // unpack, in MiB and in times its own size (checked above 64 MiB). 0 = no
    // limit. The defaults are those of ExtractLimits.
    int extractMaxTotalMiB = 16384;
    int extractMaxRatio = 2000;

    static ServiceConfig from(const ServiceIni& ini);
    static ServiceConfig load(const std::string& serviceDir, EnvLookup env = processEnvironment());
};

}  // namespace tavo
