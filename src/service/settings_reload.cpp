#include "service/settings_reload.hpp"

#include <stdexcept>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/ini.hpp"
#include "base/text.hpp"
#include "platform/file_paths.hpp"

namespace tavo {
namespace {

constexpr std::size_t kProxyGroupLines = 7;
constexpr std::string_view kDownloadFtpMark = "DOWNLOADFTP";

void reloadProxy(ServiceSettings& s, const std::string& serviceDir) {
    const std::string path = fileInFolder(serviceDir, kProxyFileName);
    if (!fileExists(path)) {
        // Created so that a person finds where the proxy goes; a folder the
        // service cannot write to must not stop every tick, so a failure here
        // is passed over (the fields keep their values either way).
        (void)writeFileAtomic(path, "");
        return;
    }
    const auto bytes = readFile(path);
    if (!bytes) throw std::runtime_error("Não foi possível ler " + path + ": " + bytes.error().message);
    aplicaProxi(s, *bytes);
}

// Only folders of this host: on Linux a Windows path or a share in the
// settings would become a stray folder in the working folder (or under "/"
// for "//host/share").
bool creatableHere(const std::string& folder) { return ehPastaCriavelAqui(folder); }

}  // namespace

void aplicaProxi(ServiceSettings& s, std::string_view bytes) {
    // A text file: lines end with CR LF, LF or CR; a last line without an end
    // still counts, an end at the very end of the file opens no further line.
    const std::vector<std::string> lines = splitLines(decodeText(bytes));
    for (std::size_t group = 0; group < lines.size(); group += kProxyGroupLines) {
        auto line = [&](std::size_t n) { return group + n < lines.size() ? lines[group + n] : std::string(); };
        s.NOME_SERVIDOR_PROX = trim(line(0));
        s.PORTA_SERVIDOR_PROX = trim(line(1));
        s.USUARIO_SERVIDOR_PROX = trim(line(2));
        s.SENHA_SERVIDOR_PROX = trim(line(3));
        s.OPC_BAIXAR_FTP = line(4) == kDownloadFtpMark;  // untrimmed, exact case
    }
}

void atualizaINI(ServiceSettings& s, bool autenticaUsuario, const SettingsReloadContext& ctx) {
    const std::string serviceDir = withTrailingSeparator(ctx.host.exeDir);

    reloadProxy(s, serviceDir);

    const IniFile ini = IniFile::load(fileInFolder(serviceDir, kDownloadFtpIniName));
    const std::string caminho = ini.readString("LOCAL", "CAMINHO", serviceDir);
    const std::int32_t tipo = strToInt(ini.readString("LOCAL", "TIPO", "0"));
    const std::string tabDef = retornaCaminho("TD", ctx.host);
    const std::string definicao = ini.readString("LOCAL", "DEFINICAO", tabDef);
    s.OPC_ESTADO = ini.readString("LOCAL", "ESTADO", "");
    s.OPC_PASSIVO = strToBool(ini.readString("LOCAL", "PASSIVE_FTP", "0"));
    s.USA_ACELERADOR = ini.readString("LOCAL", "ACELERADOR", "1") == "1";
    s.OPC_SERVIDOR_DOWNLOAD = 0;
    const std::string servidor = ini.readString("LOCAL", "SERVIDOR_FTP_1", "");
    if (!trim(servidor).empty()) s.OPC_SERVIDOR_DOWNLOAD = strToInt(servidor);

    switch (tipo) {
    case 0:
        s.CAM_ARQ_ATUALIZA = serviceDir;
        s.CAM_TABDEF = tabDef;
        break;
    case 1: {
        const IniFile tavoIni = IniFile::load(fileInFolder(caminhoINI(kTavoIni, ctx.host), "Tavo.ini"));
        const std::string camExe = tavoIni.readString("COFIG", "CAMEXE", "");
        s.CAM_ARQ_ATUALIZA = !camExe.empty() ? camExe : retornaCaminho("EXE", ctx.host);
        s.CAM_TABDEF = tabDef;
        break;
    }
    case 2:
        s.CAM_ARQ_ATUALIZA = caminho;
        s.CAM_TABDEF = definicao;
        break;
    default:
        break;  // both folders keep what they had
    }

    if (ctx.reloadSchedule) ctx.reloadSchedule();

    // The parts that write into a missing folder report it themselves.
    const std::string installFolder = incluiBarraFinal(s.CAM_ARQ_ATUALIZA);
    if (creatableHere(installFolder) && !directoryExists(installFolder)) (void)forceDirectories(installFolder);

    if (autenticaUsuario && ctx.authenticate) ctx.authenticate(s.CAM_ARQ_ATUALIZA);
}

}  // namespace tavo
