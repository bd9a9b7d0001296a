/*
 * Turns a database error text into the suite's messages by searching an ASCII-uppercased copy of
 * it for known markers. Each marker found writes its own message through ctx.message, so one error
 * can yield several messages. For the maintenance-lock markers, a second connection to the current
 * year's product database reads the lock columns of CADCLI to build the message. When that lookup
 * fails, or no marker matched, the generic "Ocorreram Problemas" message carries the raw text. The
 * same file holds the "PK_" field rules, which the program arguments switch off in design mode.
 */
#include "tabexe/trata_erro.hpp"

#include <optional>

#include "base/ini.hpp"
#include "base/text.hpp"
#include "firebird/connection.hpp"
#include "firebird/script.hpp"
#include "tabexe/tabexe.hpp"

namespace tavo {

namespace {

const std::string CR = "\r";
const std::string kAtencao = "Atenção!!! " + CR + CR;

// A line feed, then the error text from where the marker begins up to and
// including the next double quote (or to the end).
std::string detalhe(const std::string& text, std::size_t markerPos) {
    // Example: for text `... constraint "FK_ITEM" on ...` with the marker at "FK_", this returns a
    // line feed followed by `FK_ITEM"`, with the closing quote included.
    auto quote = text.find('"', markerPos);
    auto end = quote == std::string::npos ? text.size() : quote + 1;
    return "\n" + text.substr(markerPos, end - markerPos);
}

// The maintenance-lock message for the product database, or nothing when
// the lookup fails.
std::optional<std::string> mensagemBloqueio(const std::string& text, const TabExeContext& ctx) {
    try {
        fb::ConnectParams p;
        p.database = bancoDoExercicio(ctx);
        p.user = kTabExeUser;
        p.password = ctx.config.tabexePassword;
        p.dialect = 3;
        p.role = "RoleName";
        p.charset = "WIN1252";
        std::string dir = ctx.host.exeDir;
        if (dir.empty() || dir.back() != '/') dir += '/';
        // The client library is looked up beside the executable, which is why a missing trailing
        // slash is added to the folder first.
        auto client = fb::Client::load(fb::resolveClientLibrary(dir + kFbClientLib));
        if (!client) return std::nullopt;
        auto conn = fb::Connection::attach(*client, p);
        if (!conn) return std::nullopt;
        auto r = conn->query("SELECT BLOQBANCO, BLOQNOME, BLOQMSG FROM CADCLI");
        // A reply with fewer than three columns is treated like a failed query, so the caller
        // falls back to the generic message.
        if (!r || r->columns.size() < 3) return std::nullopt;
        // No CADCLI row means nobody locked the database: the lookup worked
        // and the answer is "not locked", not a failed lookup.
        if (r->empty()) return text;
        // Only the first CADCLI row is read. Any BLOQBANCO value other than "S" means not locked,
        // and the plain error text becomes the message.
        const auto& row = r->rows.front();
        if (row[0].asText() != "S") return text;
        return kAtencao + "Operação não permitida, banco de dados bloqueado para manutenção!" + CR + CR +
               "A Operação será cancelada." + CR + CR + "Usuário responsável pelo bloqueio: " + row[1].asText() + CR +
               "Mensagem do usuário: " + row[2].asText() + CR + CR + "Erro:" + text;
    } catch (const std::exception&) {
        // Any exception from loading, attaching or querying counts as a failed lookup rather than
        // escaping trataErro.
        return std::nullopt;
    }
}

}  // namespace

std::string bancoDoExercicio(const TabExeContext& ctx) {
    // The year comes from the Ano key of section [TAVO] in Tavo.ini. It is placed between "TAVO"
    // and ".FDB" inside the "B" folder.
    const IniFile ini = IniFile::load(fileInFolder(caminhoINI(kTavoIni, ctx.host), "Tavo.ini"));
    return retornaCaminho("B", ctx.host) + "TAVO" + ini.readString("TAVO", "Ano", "") + ".FDB";
}

bool trataErro(const std::string& text, const TabExeContext& ctx) {
    const std::string upper = upperAscii(text);  // a to z only: accented letters keep their case
    bool handled = false;
    // Positions found in `upper` are reused on `text`. upperAscii changes only a to z, so both
    // strings have the same length and the offsets line up.
    auto at = [&](const char* marker) { return upper.find(marker); };
    auto show = [&](const std::string& message) {
        ctx.message(message);
        handled = true;
    };

    if (auto pos = at("VALOR_MENOR_ANULADO"); pos != std::string::npos) {
        show(kAtencao +
             "Erro de checagem! Com essa alteração o valor poderá ficar negativo devido já existir uma anulação! " + CR +
             "A Operação será cancelada." + CR + CR + " Checagem:" + detalhe(text, pos));
    }
    if (auto pos = at("FK_"); pos != std::string::npos) {
        show(kAtencao + "Existem Registros que dependem do Registro que você está tentando alterar ou excluir..." + CR +
             "A Operação será cancelada." + CR + CR + " Erro de chave estrangeira:" + detalhe(text, pos));
    }
    // Unlike the two checks above, this one appends the whole uppercased error text instead of a
    // detail cut from it.
    if (at("UNIQUE INDEX") != std::string::npos || at("PK_") != std::string::npos) {
        show(kAtencao + "Violação de Chave Primária! Registro já Existe..." + CR + CR + "A Operação será cancelada." +
             CR + upper);
    }
    if (at("MUST HAVE A VALUE") != std::string::npos) {
        show(kAtencao + "Campo de Preencimento Obrigatório!!!" + CR + CR + "Favor Informar um Valor");
    }
    if (at("COLUMN UNKNOWN") != std::string::npos) {
        show(kAtencao + "Campo não encontrado na Tabela do Banco de Dados..." + CR + "Efetuar Atualização do TABDEF..." +
             CR + CR + "Pode ser Necessário Atualizar o Banco do Exercicio Anterior" + CR + CR +
             "Erro Campo Não Encontrado:" + upper);
    }
    // The accented letters in these markers stay lowercase because upperAscii leaves them as they
    // are in `upper`.
    if (at("OPERAçãO NãO PERMITIDA, BANCO DE DADOS BLOQUEADO!") != std::string::npos ||
        at("FALHA CATASTRóFICA") != std::string::npos) {
        if (auto message = mensagemBloqueio(text, ctx)) {
            show(*message);
        } else {
            handled = false;  // even when an earlier marker had been handled
        }
    }
    // The return value is always true, whether or not any marker matched.
    if (!handled) show("Ocorreram Problemas..." + CR + text);
    return true;
}

// The conventions apply except when "design" is given without "ignorapk": design alone turns them
// off, and design with ignorapk, or no design, keeps them on.
bool pkConventionsApply(const ProgramArguments& args) { return !(args.design() && !args.ignorapk()); }

FieldRules applyPkConventions(const std::string& fieldName, FieldRules declared, const ProgramArguments& args) {
    if (!pkConventionsApply(args)) return declared;
    const std::string upper = upperAscii(fieldName);
    // rfind(prefix, 0) == 0 is a prefix test, so "PK_ID" matches and "XPK_ID" does not. "DB" must
    // match exactly.
    if (upper.rfind("PK_", 0) == 0 || upper == "DB") declared.required = false;
    if (upper.rfind("PK_", 0) == 0) declared.inUpdateKey = false;
    return declared;
}

}  // namespace tavo
