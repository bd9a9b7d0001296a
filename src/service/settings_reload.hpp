#pragma once
// The reload of the service settings from proxi.txt and downloadftp.ini (both
// in the service's folder) and from "CAMEXE" of TAVO.INI, followed by the
// schedule reload, the creation of the install folder and, when asked, the
// authentication to its network share. Every tick and every run calls it, so a
// change to these files takes effect within a minute, without a restart.
#include <functional>
#include <string>
#include <string_view>

#include "base/service_settings.hpp"
#include "host/paths.hpp"

namespace tavo {

inline constexpr const char* kProxyFileName = "proxi.txt";
inline constexpr const char* kDownloadFtpIniName = "downloadftp.ini";

struct SettingsReloadContext {
    HostEnvironment host;                  // exeDir: the service's folder
    std::function<void()> reloadSchedule;  // the schedule object's carregaConf
    // Authenticates to the install folder's share (autenticaUsuarioWindows);
    // what it throws ends the reload after every setting has been stored.
    std::function<void(const std::string& camAutentica)> authenticate;
};

// Reloads `settings` in place, in this order: the proxy fields and
// OPC_BAIXAR_FTP from proxi.txt (created empty when missing; groups of seven
// lines, the last group decides); OPC_ESTADO, OPC_PASSIVO, USA_ACELERADOR and
// OPC_SERVIDOR_DOWNLOAD from section LOCAL of downloadftp.ini; the two folder
// fields by "TIPO"; then the schedule, the install folder, the authentication
// when `autenticaUsuario` is true.
//
// Throws ConversionError when "TIPO" or a non-blank "SERVIDOR_FTP_1" is not a
// whole number, or "PASSIVE_FTP" neither a number (such as "1.0") nor
// True/False (see strToBool), std::runtime_error when proxi.txt
// cannot be read, PathError when a folder code cannot be resolved, and what
// the schedule reload or the authentication throw. The fields stored before
// the failing step keep their new values, the later ones their old values.
// The proxy fields and OPC_BAIXAR_FTP from the bytes of proxi.txt.
void aplicaProxi(ServiceSettings& settings, std::string_view bytes);

void atualizaINI(ServiceSettings& settings, bool autenticaUsuario, const SettingsReloadContext& ctx);

}  // namespace tavo
