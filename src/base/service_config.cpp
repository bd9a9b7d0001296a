/*
 * Builds ServiceConfig from ServiceIni, which answers each lookup from the environment first and
 * from the service INI file second. ServiceConfig::from reads the two SERVIDOR_ sections and then
 * the shared sections. Each numeric setting is checked after reading, so a value out of range
 * falls back to a default or is clamped. load joins both steps for a service folder.
 */
#include "base/service_config.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/files.hpp"
#include "base/text.hpp"

namespace tavo {

EnvLookup processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        // An unset variable gives nullopt, which ServiceIni::get treats as not overridden; a
        // variable set to an empty string still overrides.
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

ServiceIni::ServiceIni(IniFile file, EnvLookup env) : file_(std::move(file)), env_(std::move(env)) {}

ServiceIni ServiceIni::load(const std::string& serviceDir, EnvLookup env) {
    return ServiceIni(IniFile::load(withTrailingSeparator(serviceDir) + std::string(kServiceIniName)), std::move(env));
}

std::string ServiceIni::get(std::string_view section, std::string_view key, std::string_view fallback) const {
    if (env_) {
        // Section FIREBIRD and key SENHA_ADMINISTRADOR look up TAVO_FIREBIRD_SENHA_ADMINISTRADOR.
        // The environment value is returned as is, without the file's trimming and quote removal.
        if (auto v = env_("TAVO_" + upperAscii(section) + "_" + upperAscii(key))) return *v;
    }
    return file_.readString(section, key, fallback);
}

int ServiceIni::getInt(std::string_view section, std::string_view key, int fallback) const {
    // The trim is needed because an environment value arrives untrimmed, and tryStrToInt skips
    // only leading spaces.
    return strToIntDef(trim(get(section, key, "")), fallback);
}

ServiceConfig ServiceConfig::from(const ServiceIni& ini) {
    ServiceConfig c;
    for (std::size_t i = 0; i < c.servers.size(); ++i) {
        // Sections are numbered from 1, so SERVIDOR_1 fills servers[0].
        const std::string section = "SERVIDOR_" + std::to_string(i + 1);
        auto& s = c.servers[i];
        s.httpBaseUrl = ini.get(section, "HTTP", "");
        std::string ftp = trim(ini.get(section, "FTP", ""));
        const auto colon = ftp.rfind(':');
        // A colon splits off the port only when no ']' appears, so a bracketed address is left
        // whole. For example, "host:2121" gives host "host" and port 2121, and a non-numeric port
        // gives 21.
        if (colon != std::string::npos && ftp.find(']') == std::string::npos) {
            s.ftpPort = strToIntDef(ftp.substr(colon + 1), 21);
            ftp.resize(colon);
        }
        // Host names ignore case; the server choice compares them as written, lower-cased.
        s.ftpHost = lowerAscii(ftp);
        s.domain = ini.get(section, "DOMINIO", "");
        s.ftpUser = ini.get(section, "FTP_USUARIO", "");
        s.ftpPassword = ini.get(section, "FTP_SENHA", "");
    }
    c.tabexePassword = ini.get("TABEXE", "SENHA", "");
    c.cipherKey = ini.get("CRIPTOGRAFIA", "CHAVE", "");
    // The current field values act as fallbacks, so a missing key leaves the built-in default in
    // place.
    c.firebirdAdminUser = ini.get("FIREBIRD", "USUARIO_ADMINISTRADOR", c.firebirdAdminUser);
    c.firebirdAdminPassword = ini.get("FIREBIRD", "SENHA_ADMINISTRADOR", c.firebirdAdminPassword);
    for (std::size_t i = 0; i < c.installers.size(); ++i)
        c.installers[i] = ini.get("INSTALADORES", "INSTALADOR_" + std::to_string(i + 1), c.installers[i]);
    c.installerTimeoutMinutes = ini.getInt("INSTALADORES", "TEMPO_LIMITE_MINUTOS", c.installerTimeoutMinutes);
    // Zero or negative minutes fall back to 120.
    if (c.installerTimeoutMinutes < 1) c.installerTimeoutMinutes = 120;
    c.windowsLauncher = ini.get("PLATAFORMA", "LANCADOR_WINDOWS", "");
    c.connectTimeoutSeconds = ini.getInt("TRANSFERENCIA", "TEMPO_CONEXAO", c.connectTimeoutSeconds);
    c.stallTimeoutSeconds = ini.getInt("TRANSFERENCIA", "TEMPO_SEM_PROGRESSO", c.stallTimeoutSeconds);
    // Negative retry counts and pauses are clamped to 0.
    c.transferRetries = std::max(0, ini.getInt("TRANSFERENCIA", "TENTATIVAS", c.transferRetries));
    c.retryPauseSeconds = std::max(0, ini.getInt("TRANSFERENCIA", "PAUSA_SEGUNDOS", c.retryPauseSeconds));
    // The maximum is raised to at least the first pause: PAUSA_SEGUNDOS 30 with
    // PAUSA_MAXIMA_SEGUNDOS 10 gives a maximum of 30.
    c.retryPauseMaxSeconds =
        std::max(c.retryPauseSeconds, ini.getInt("TRANSFERENCIA", "PAUSA_MAXIMA_SEGUNDOS", c.retryPauseMaxSeconds));
    c.partialMaxAgeDays = std::max(0, ini.getInt("TRANSFERENCIA", "DIAS_PARCIAL", c.partialMaxAgeDays));
    c.tickIntervalSeconds = ini.getInt("SERVICO", "INTERVALO_TICK", c.tickIntervalSeconds);
    // A tick below one second falls back to 60.
    if (c.tickIntervalSeconds < 1) c.tickIntervalSeconds = 60;
    // A negative limit is a typing error, not a wish for no limit: keep the default.
    const ServiceConfig defaults;
    c.extractMaxTotalMiB = ini.getInt("EXTRACAO", "LIMITE_TOTAL_MB", c.extractMaxTotalMiB);
    // Only negative values are replaced; 0 is kept as read.
    if (c.extractMaxTotalMiB < 0) c.extractMaxTotalMiB = defaults.extractMaxTotalMiB;
    c.extractMaxRatio = ini.getInt("EXTRACAO", "RAZAO_MAXIMA", c.extractMaxRatio);
    if (c.extractMaxRatio < 0) c.extractMaxRatio = defaults.extractMaxRatio;
    return c;
}

ServiceConfig ServiceConfig::load(const std::string& serviceDir, EnvLookup env) {
    return from(ServiceIni::load(serviceDir, std::move(env)));
}

}  // namespace tavo
