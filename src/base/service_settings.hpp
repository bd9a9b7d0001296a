#pragma once
// The service settings that every run phase reads at the moment of use. They
// are reloaded from TAVO.INI, downloadftp.ini and proxi.txt at every tick; the
// server choice of the update check sets HTTP_SERVER and FTP_SERVER. Field
// names are the system's own (the leading underscore dropped).
#include <cstdint>
#include <string>

namespace tavo {

struct ServiceSettings {
    std::string OPC_ESTADO;              // catalogue filter by state
    std::string CAM_ARQ_ATUALIZA;        // folder into which updated programs are installed
    std::string CAM_TABDEF;              // folder of the version catalogue
    bool OPC_PASSIVO = false;            // passive FTP
    bool USA_ACELERADOR = false;         // use the download plug-in when present
    bool OPC_BAIXAR_FTP = false;         // fetch over FTP instead of HTTP
    std::int32_t OPC_SERVIDOR_DOWNLOAD = 0;  // 0: second server, any other: first
    std::string NOME_SERVIDOR_PROX;      // proxy host
    std::string PORTA_SERVIDOR_PROX;     // proxy port, as written
    std::string USUARIO_SERVIDOR_PROX;   // proxy user
    std::string SENHA_SERVIDOR_PROX;     // proxy password (never logged)
    std::string HTTP_SERVER;             // HTTP base URL of the chosen server
    std::string FTP_SERVER;              // FTP host of the chosen server
};

}  // namespace tavo
