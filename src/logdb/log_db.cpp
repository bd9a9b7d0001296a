/*
 * Implements the session log. A TLogDB is bound to one fb::Session and sets session context
 * variables through the procedure SET_CONTEXTO, reading one of them back with RDB$GET_CONTEXT in
 * USER_SESSION, and it writes log lines through ADDLOG. GetInstance is the only way to build one,
 * because Chave is private; it fills in missing connection parameters from the session and, when
 * it opens a closed connection itself, also runs iniciaLog. iniciaLog gathers the program's path,
 * version, machine, connection type, operating-system user and server version before it runs any
 * statement. The helpers in the unnamed namespace parse and rebuild the SESSION_EXCEPT_TABLES
 * list, and they rewrite ":NAME" markers into positional "?" bound as fb::Value.
 */
#include "logdb/log_db.hpp"

#include <array>
#include <fstream>
#include <limits>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/ini.hpp"
#include "base/text.hpp"
#include "fdscripts/fd_scripts.hpp"
#include "firebird/connection.hpp"
#include "firebird/script.hpp"
#include "platform/host_info.hpp"
#include "platform/pe_version.hpp"
#include "platform/system.hpp"

#ifndef TAVO_PROJECT_VERSION
#error "TAVO_PROJECT_VERSION must be set by the build"
#endif

namespace tavo {

namespace {

// TEnumConverter::nome indexes this array by the ordinal of TAcaoLogDB, so the names must stay in
// exactly the enumeration's order.
constexpr std::array<const char*, kQuantidadeAcoesLogDB> kNomesAcoes = {
    "INCLUIU", "ALTEROU", "EXCLUIU",  "EXECUTOU", "ENTROU", "SAIU",     "SQL",      "ERRO",     "MSG",      "BACKUP",
    "IMPLANTA", "REIMPL", "ACESSO",   "TERMO",    "AUTORIZA", "LAYOUT", "INCORPDE", "DESINCDE", "DESINCLE", "TABDEF",
};

// Upper case for names written in the suite's 8-bit character set: ASCII and
// the Latin-1 letters (what the suite's programs upper-case).
std::string maiusculas(const std::string& s) {
    // The conversion goes through UTF-16 so that a Latin-1 letter, which takes two bytes in UTF-8,
    // becomes one unit that can be shifted. For example "é" (U+00E9) minus 32 gives "É" (U+00C9).
    std::u16string u = utf8ToUtf16(s);
    for (char16_t& c : u) {
        // U+00E0 to U+00FE map to U+00C0 to U+00DE; U+00F7 is skipped because it is the division
        // sign. "ÿ" has its capital outside Latin-1, at U+0178.
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        else if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 32);
        else if (c == 0xFF) c = 0x178;
    }
    return utf16ToUtf8(u);
}

// Only the first four bytes are read. A missing, unreadable or shorter file counts as not ELF.
bool ehElf(const std::string& caminho) {
    std::ifstream in(pathOf(caminho), std::ios::binary);
    std::array<char, 4> magic{};
    if (!in.read(magic.data(), magic.size())) return false;
    return magic[0] == '\x7f' && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// "0.1.0" -> "0.1.0.0": the project's version in the four-number form.
std::string quatroNumeros(const std::string& versao) {
    std::vector<std::string> partes;
    for (const auto& p : split(versao, '.')) {
        if (!trim(p).empty()) partes.push_back(trim(p));
    }
    if (partes.empty()) return "0.0.0.0";
    while (partes.size() < 4) partes.push_back("0");
    partes.resize(4);
    return partes[0] + "." + partes[1] + "." + partes[2] + "." + partes[3];
}

// Counts UTF-16 units, not bytes: "José" is 4 here although it takes 5 UTF-8 bytes.
std::size_t caracteres(const std::string& s) { return utf8ToUtf16(s).size(); }

// A list item written back: quoted when it would not split back into itself.
std::string itemParaLista(const std::string& item) {
    // Any blank, tab, ";" or quote would make itensTabelas split or unquote the item, so such an
    // item is wrapped in quotes with inner quotes doubled. For example, the item My "T" is written
    // as "My ""T""".
    if (item.find_first_of(" \t;\"") == std::string::npos) return item;
    return "\"" + replaceAll(item, "\"", "\"\"") + "\"";
}

// The table an argument names, for comparing with the list's items: without
// its quotes (as the list's items are), upper-cased.
std::string nomeComparavel(const std::string& tabela) {
    std::string t = trim(tabela);
    // A quoted argument is parsed the same way the list is, so "a""b" compares as a"b. Only the
    // first item survives.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        auto itens = itensTabelas(t);
        t = itens.empty() ? std::string() : itens.front();
    }
    return trim(maiusculas(t));
}

// A statement with ":NAME" markers as the client wants it ("?"), and the
// names in the order they occur. Literals, quoted names and comments are
// left alone.
std::string marcadoresPosicionais(const std::string& sql, std::vector<std::string>& ordem) {
    // ordem is appended to, never cleared. A name used twice appears twice, so each "?" gets its
    // own bound value. An unterminated literal or comment is copied through to the end of the
    // text.
    std::string out;
    const std::size_t n = sql.size();
    auto identificador = [](char c, bool primeiro) {
        const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        return primeiro ? letra : (letra || (c >= '0' && c <= '9') || c == '$');
    };
    for (std::size_t i = 0; i < n;) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside a literal ends one scan and starts the next one at once, so
            // the text is still copied unchanged.
            const auto fim = sql.find(c, i + 1);
            const auto ate = fim == std::string::npos ? n : fim + 1;
            out.append(sql, i, ate - i);
            i = ate;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const auto fim = sql.find('\n', i);
            // The newline itself is left for the plain-character branch.
            const auto ate = fim == std::string::npos ? n : fim;
            out.append(sql, i, ate - i);
            i = ate;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const auto fim = sql.find("*/", i + 2);
            const auto ate = fim == std::string::npos ? n : fim + 2;
            out.append(sql, i, ate - i);
            i = ate;
        } else if (c == ':' && i + 1 < n && identificador(sql[i + 1], true)) {
            std::size_t j = i + 1;
            while (j < n && identificador(sql[j], false)) ++j;
            ordem.push_back(sql.substr(i + 1, j - i - 1));
            out += '?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Every integer kind binds as a 64-bit integer. A uint64_t value above INT64_MAX, such as 2^63,
// throws instead of wrapping to a negative number.
fb::Value paraValue(const TValorParametro& v) {
    struct Visitor {
        fb::Value operator()(const std::string& s) const { return fb::Value::ofText(s); }
        fb::Value operator()(std::int16_t x) const { return fb::Value::ofInt(x); }
        fb::Value operator()(std::int32_t x) const { return fb::Value::ofInt(x); }
        fb::Value operator()(std::uint32_t x) const { return fb::Value::ofInt(x); }
        fb::Value operator()(std::int64_t x) const { return fb::Value::ofInt(x); }
        fb::Value operator()(std::uint64_t x) const {
            if (x > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw ErroLogDB("O valor " + std::to_string(x) + " não cabe num inteiro de 64 bits.");
            }
            return fb::Value::ofInt(static_cast<std::int64_t>(x));
        }
        fb::Value operator()(float x) const { return fb::Value::ofDouble(x); }
        fb::Value operator()(double x) const { return fb::Value::ofDouble(x); }
        fb::Value operator()(bool x) const { return fb::Value::ofBool(x); }
        fb::Value operator()(const fb::Value& x) const { return x; }
    };
    return std::visit(Visitor{}, v);
}

// The eight values iniciaLog writes, in the order it writes them.
struct ValoresSessao {
    // Pairs of variable name and value; the array length fixes the count at eight.
    std::array<std::pair<const char*, std::string>, 8> itens;
};

}  // namespace

std::string TEnumConverter::nome(TAcaoLogDB acao) {
    const auto i = static_cast<int>(acao);
    // The ordinal is checked before indexing, so a value cast from an out-of-range int throws
    // rather than reading past the array.
    if (i < 0 || i >= kQuantidadeAcoesLogDB) {
        throw ErroLogDB("Ação de log inválida: " + std::to_string(i));
    }
    return kNomesAcoes[static_cast<std::size_t>(i)];
}

// For example O'Brien becomes 'O''Brien'.
std::string literalSQL(const std::string& valor) { return "'" + replaceAll(valor, "'", "''") + "'"; }

// For example ` A; "B C" ;D` gives {"A", "B C", "D"}. An unterminated quote runs to the end of the
// text, and empty items are never produced.
std::vector<std::string> itensTabelas(const std::string& lista) {
    std::vector<std::string> itens;
    const std::size_t n = lista.size();
    // Delimiters are ";" and every byte from 1 to 32. With a signed char, UTF-8 bytes of 0x80 and
    // above are negative, so they are never delimiters.
    auto delimitador = [](char c) { return c == ';' || (c > 0 && c <= ' '); };
    std::size_t i = 0;
    while (i < n) {
        while (i < n && delimitador(lista[i])) ++i;
        if (i >= n) break;
        std::string item;
        if (lista[i] == '"') {
            ++i;
            while (i < n) {
                if (lista[i] == '"') {
                    if (i + 1 < n && lista[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += lista[i++];
            }
        }
        while (i < n && !delimitador(lista[i])) item += lista[i++];
        itens.push_back(item);
    }
    return itens;
}

std::string versaoProcesso(const std::string& programa) {
    if (ehArquivoPE(programa)) {
        const std::string v = versaoArquivo(programa);
        // A version of "0" from the file counts as none.
        return v == "0" ? "0.0.0.0" : v;
    }
    // An ELF program gets the version this build was made with, not one read from the file.
    if (ehElf(programa)) return quatroNumeros(TAVO_PROJECT_VERSION);
    return "0.0.0.0";
}

std::string descricaoComputador(const std::string& nome, const std::string& ip) {
    const std::string n = trim(nome), a = trim(ip);
    if (!n.empty() && !a.empty()) return n + " (" + a + ")";
    return n.empty() ? a : n;
}

std::string usuarioSO(const std::string& nome) {
    // The suite's programs read the name into 20 characters with the
    // terminator; a longer name fails there and reads as "Unknown".
    if (nome.empty() || caracteres(nome) >= 20) return "Unknown";
    return nome;
}

std::string sessaoWeb(const std::string& caminho) {
    // ".DLL" may appear anywhere in the upper-cased file name. A double backslash anywhere in the
    // path counts as a share.
    const bool biblioteca = upperAscii(extractFileName(caminho)).find(".DLL") != std::string::npos;
    const bool compartilhamento = caminho.find("\\\\") != std::string::npos;
    return biblioteca || compartilhamento ? "S" : "N";
}

// ---------------------------------------------------------------------------

TLogDB::TLogDB() {
    throw ErroLogDB(std::string("Não use o constructor da classe diretamente, recupere a instância ativa com ") +
                    kNomeClasse + ".GetInstance");
}

TLogDB::TLogDB(Chave, fb::Session* conexao, std::vector<std::string> parametros, AmbienteLog ambiente)
    : FConexaoFD(conexao), parametros_(std::move(parametros)), ambiente_(std::move(ambiente)) {
    // Rebuilt parameters carry no Server or Port, so iniciaLog then names the server by Database
    // alone.
    if (parametros_.empty()) {
        const fb::ConnectParams& p = conexao->params();
        parametros_ = {"Database=" + p.database, "User_Name=" + p.user, "Password=" + p.password,
                       "CharacterSet=" + p.charset};
    }
    if (trim(ambiente_.programa).empty()) ambiente_.programa = executablePath();
    if (trim(ambiente_.host.exeDir).empty()) ambiente_.host.exeDir = extractFilePath(ambiente_.programa);
}

// The session is opened, and iniciaLog run, only when it is closed and a Database parameter is
// set. A connect failure throws with the session's message, and the new object is dropped.
ILogDB::Ptr TLogDB::GetInstance(fb::Session* conexao, std::vector<std::string> parametros, AmbienteLog ambiente) {
    if (!conexao) throw ErroLogDB("Obrigado informar a conexão!!!");
    auto log = std::make_shared<TLogDB>(Chave{}, conexao, std::move(parametros), std::move(ambiente));
    if (!conexao->connected() && !trim(log->parametro("Database")).empty()) {
        auto aberta = conexao->connect();
        if (!aberta) throw ErroLogDB(aberta.error().message);
        log->iniciaLog();
    }
    return log;
}

// The first line whose text before "=" matches wins. Lines without "=" are ignored, and the value
// is returned untrimmed.
std::string TLogDB::parametro(const std::string& nome) const {
    for (const auto& linha : parametros_) {
        const auto eq = linha.find('=');
        if (eq != std::string::npos && equalsIgnoreCaseAscii(linha.substr(0, eq), nome)) return linha.substr(eq + 1);
    }
    return {};
}

// shared_from_this needs the object to be owned by a shared_ptr; GetInstance's make_shared
// guarantees that.
ILogDB::Ptr TLogDB::self() { return shared_from_this(); }

bool TLogDB::conectado() const { return FConexaoFD && FConexaoFD->connected(); }

// A missing or closed session returns silently, so every setContexto call does nothing until the
// connection is open.
void TLogDB::executaSQL(const std::string& sql) {
    if (!conectado()) return;
    auto conn = FConexaoFD->connection();
    if (!conn) throw ErroLogDB(conn.error().message);
    auto r = (*conn)->execute(sql);
    if (!r) throw ErroLogDB(r.error().message);
}

void TLogDB::executaSQLParams(const std::string& sql, const std::vector<std::string>& nomes,
                              const std::vector<TValorParametro>& valores) {
    // The counts are compared before anything else, so a mismatch throws even without a session.
    // Then every given name must occur in the statement, and every marker must have a value.
    if (nomes.size() != valores.size()) throw ErroLogDB("Quantidade de parametros e valores diferente.");
    if (!FConexaoFD) return;
    std::vector<std::string> ordem;
    const std::string posicional = marcadoresPosicionais(sql, ordem);
    for (const auto& nome : nomes) {
        bool usado = false;
        // Names match without regard to ASCII letter case.
        for (const auto& o : ordem) usado = usado || equalsIgnoreCaseAscii(o, nome);
        if (!usado) throw ErroLogDB("Parâmetro não encontrado no comando: " + nome);
    }
    std::vector<fb::Value> ligados;
    for (const auto& o : ordem) {
        std::size_t k = 0;
        while (k < nomes.size() && !equalsIgnoreCaseAscii(nomes[k], o)) ++k;
        if (k == nomes.size()) throw ErroLogDB("Parâmetro sem valor: " + o);
        ligados.push_back(paraValue(valores[k]));
    }
    auto conn = FConexaoFD->connection();
    if (!conn) throw ErroLogDB(conn.error().message);
    auto r = (*conn)->execute(posicional, ligados);
    if (!r) throw ErroLogDB(r.error().message);
}

void TLogDB::setContexto(const std::string& nome, const std::string& valor) {
    // The value goes through literalSQL; the variable name is placed between quotes exactly as
    // given.
    executaSQL("EXECUTE PROCEDURE SET_CONTEXTO('" + nome + "', " + literalSQL(valor) + ");");
}

ILogDB::Ptr TLogDB::iniciaLog() {
    // Gather everything first: a failure here must leave the session as it was.
    const std::string caminho = trim(ambiente_.programa);
    const std::string nome = trim(extractFileName(caminho));
    const std::string web = sessaoWeb(caminho);
    const std::string versao = versaoProcesso(caminho);
    const std::string computador = trim(hostName());
    // No host name means no address lookup, and an empty address.
    const std::string ip = trim(computador.empty() ? std::string() : lastIPv4Address(computador));
    const std::string descricao = descricaoComputador(computador, ip);

    // The product INI file is found as the suite's programs find it: they
    // never read the service's own override of the per-user folder.
    const std::string pastaIni = caminhoINI(kTavoIni, ambiente_.host, false);
    // Without the file or the key, the type is "TERMINAL".
    const std::string tipo =
        trim(IniFile::load(fileInFolder(pastaIni, "tavo.ini")).readString("TAVO", "Tipo", "TERMINAL"));
    const std::string usuario = usuarioSO(processUserName());

    std::string servidor;
    {
        // The block scope destroys the script runner before any context statement runs.
        TFDScripts fd(extractFilePath(caminho), "");
        TParamsConfig& pc = fd._paramsConfig;
        const std::string server = parametro("Server");
        // For example Server=srv, Port=3050 and Database=/db/x.fdb give "srv/3050:/db/x.fdb".
        // Without Server, the Database value is used as it stands.
        pc.Server_Port_Database = trim(server).empty()
                                      ? parametro("Database")
                                      : trim(server) + "/" + trim(parametro("Port")) + ":" + trim(parametro("Database"));
        pc.User_Name = parametro("User_Name");
        pc.Password = parametro("Password");
        // The library this connection already uses, so the process loads one.
        pc.ClientLib = FConexaoFD->clientLibrary();
        if (auto ok = fd.setParamsConfig(); !ok) throw ErroLogDB(ok.error().message);
        auto v = fd.getVrsFD();
        if (!v) throw ErroLogDB(v.error().message);
        servidor = *v;
    }

    const ValoresSessao valores{{{
        {"SESSION_WEB", web},
        {"SESSION_PROCESSO_CAM", caminho},
        {"SESSION_PROCESSO_NOME", nome},
        {"SESSION_PROCESSO_VRS", versao},
        {"SESSION_COMPUTADOR", descricao},
        {"SESSION_TIPOCNX", tipo},
        {"SESSION_USER_SO", usuario},
        {"SESSION_CONECTADO_FB", servidor},
    }}};
    // Each variable is a separate statement, run in array order. A failure partway through leaves
    // the earlier variables set.
    for (const auto& [variavel, valor] : valores.itens) setContexto(variavel, valor);
    return self();
}

ILogDB::Ptr TLogDB::logLigado() {
    setContexto("SESSION_LOG", "S");
    return self();
}

ILogDB::Ptr TLogDB::logDesligado() {
    setContexto("SESSION_LOG", "N");
    return self();
}

ILogDB::Ptr TLogDB::logNomeUsuarioTAVO(const std::string& ANomeUsuarioTAVO) {
    setContexto("SESSION_USER", trim(ANomeUsuarioTAVO));
    return self();
}

ILogDB::Ptr TLogDB::logCpfUsuarioTAVO(const std::string& ACpfUsuarioTAVO) {
    setContexto("SESSION_CPF", trim(ACpfUsuarioTAVO));
    return self();
}

ILogDB::Ptr TLogDB::addTabelaIgnoraLog(const std::string& ATabelaIgnoraLog) {
    // The current list is read only on an open connection. Otherwise it starts empty, and the
    // final setContexto does nothing.
    std::string atual;
    if (conectado()) {
        auto conn = FConexaoFD->connection();
        if (!conn) throw ErroLogDB(conn.error().message);
        auto r = (*conn)->query(
            "SELECT RDB$GET_CONTEXT('USER_SESSION', 'SESSION_EXCEPT_TABLES') AS SESSION_EXCEPT_TABLES FROM "
            "RDB$DATABASE");
        if (!r) throw ErroLogDB(r.error().message);
        const int col = r->columnIndex("SESSION_EXCEPT_TABLES");
        // Only the first row is used; a missing column leaves the list empty.
        if (!r->empty() && col >= 0) atual = trim(r->rows.front()[static_cast<std::size_t>(col)].asText());
    }

    const std::string argumento = trim(ATabelaIgnoraLog);
    std::string nova;
    if (argumento.empty()) {
        nova.clear();
    } else if (argumento.front() != '-') {
        const std::string procurado = nomeComparavel(argumento);
        for (const auto& item : itensTabelas(atual)) {
            // The table is already listed, so no statement runs.
            if (trim(maiusculas(item)) == procurado) return self();
        }
        // The argument is appended as written, quotes included, after a ";". For example, list "A"
        // and argument "B" give "A;B".
        nova = trim(atual) + (atual.empty() ? "" : ";") + argumento;
    } else {
        // Only the leading "-" marks a removal: a hyphen inside a (quoted)
        // name is part of the name.
        const std::string procurado = nomeComparavel(argumento.substr(1));
        for (const auto& item : itensTabelas(atual)) {
            const std::string t = trim(item);
            if (t.empty() || trim(maiusculas(t)) == procurado) continue;
            // Every matching item is removed, and empty items are dropped. The other items are
            // rewritten so that names with blanks stay quoted. For example, list A;"X Y";B with
            // argument -"x y" gives "A;B".
            nova += (nova.empty() ? "" : ";") + itemParaLista(t);
        }
    }
    setContexto("SESSION_EXCEPT_TABLES", trim(nova));
    return self();
}

ILogDB::Ptr TLogDB::addTextoLog(const std::string& ATexto, std::int32_t ADB) {
    return addTextoLog(ATexto, TAcaoLogDB::MSG, ADB);
}

ILogDB::Ptr TLogDB::addTextoLog(const std::string& ATexto, TAcaoLogDB AAcao, std::int32_t ADB) {
    return addTextoLog(ATexto, AAcao, std::string(), ADB);
}

ILogDB::Ptr TLogDB::addTextoLog(const std::string& ATexto, TAcaoLogDB AAcao, const std::string& ATabela,
                                std::int32_t ADB) {
    const std::string texto = trim(ATexto);
    // Whitespace-only text also counts as blank.
    if (texto.empty()) return self();
    // The table is upper-cased and sent as a literal, or as the unquoted SQL word NULL when blank.
    const std::string tabela = trim(ATabela).empty() ? "NULL" : literalSQL(trim(maiusculas(trim(ATabela))));
    // Only the text is bound as a parameter; the action's name and ADB are written into the
    // statement. An invalid action throws in nome before anything runs.
    executaSQLParams("EXECUTE PROCEDURE ADDLOG(:TEXTOLOG, " + literalSQL(TEnumConverter::nome(AAcao)) + ", " +
                         tabela + ", " + std::to_string(ADB) + ");",
                     {"TEXTOLOG"}, {texto});
    return self();
}

// ---------------------------------------------------------------------------

void TLogDBHooks::iniciaLog(fb::Session& connection, const std::vector<std::string>& params,
                            const std::string& logUsuarioSistema) {
    // iniciaLog runs here whether or not GetInstance already ran it while opening the connection;
    // the system user's name is set after it.
    TLogDB::GetInstance(&connection, params, ambiente_)->iniciaLog()->logNomeUsuarioTAVO(logUsuarioSistema);
}

void TLogDBHooks::logDesligado(fb::Session& connection, const std::vector<std::string>& params) {
    TLogDB::GetInstance(&connection, params, ambiente_)->logDesligado();
}

}  // namespace tavo
