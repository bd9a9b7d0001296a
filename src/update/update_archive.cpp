#include "update/update_archive.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "dataset/client_data_set.hpp"
#include "firebird/value.hpp"
#include "platform/pe_version.hpp"
#include "update/run_messages.hpp"
#include "update/update_text.hpp"

namespace tavo {

namespace {

const char* const kNomeRepetido =
    "SELECT ARQUIVO, COUNT(ARQUIVO) AS TOTAL FROM ATUALIZACAO GROUP BY ARQUIVO HAVING COUNT(ARQUIVO) > 1";
// An empty or blank VERSAO is as good as none: COALESCE alone lets '' through.
const char* const kSemVersao =
    "SELECT ARQUIVO FROM ATUALIZACAO WHERE (COALESCE(NULLIF(TRIM(VERSAO), ''), '0') = '0')";
// The name is a LIKE pattern whose wildcards are escaped, so that "A_B.EXE"
// finds only its own row and never overwrites "AXB.EXE". The cast keeps the
// server from sizing the parameter by ARQUIVO: an escaped pattern may be
// longer than the name it stands for.
const char* const kBuscaArquivo =
    "SELECT CODIGO, COALESCE(NULLIF(TRIM(VERSAO), ''), '0') AS VERSAO FROM ATUALIZACAO "
    "WHERE UPPER(ARQUIVO) LIKE CAST(? AS VARCHAR(8190)) ESCAPE '\\'";

std::string padraoLiteral(std::string_view nome) {
    std::string out;
    out.reserve(nome.size());
    for (char c : nome) {
        if (c == '\\' || c == '_' || c == '%') out += '\\';
        out += c;
    }
    return out;
}

[[noreturn]] void falha(const std::string& message) { throw std::runtime_error(message); }

fb::ResultTable busca(TConTabEXE& con, const std::string& sql, const std::vector<fb::Value>& params = {}) {
    auto r = con.cdsBusca(sql, params);
    if (!r) falha(r.error().message);
    return std::move(*r);
}

// A number written with the machine's decimal separator; no thousands
// separators, an optional exponent. Anything else is not a number.
std::optional<double> lerNumero(std::string_view texto, char separador) {
    std::string t = trim(texto);
    if (separador != '.' && t.find('.') != std::string::npos) return std::nullopt;
    for (char& c : t) {
        if (c == separador) c = '.';
    }
    if (!t.empty() && t.front() == '+') t.erase(0, 1);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}

double numero(std::string_view texto, char separador) {
    auto v = lerNumero(texto, separador);
    if (!v) falha("'" + std::string(texto) + "' is not a valid floating point value");
    return *v;
}

std::optional<int> inteiro(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The catalogue's date as the short date format writes it (day, month and
// year in the format's order). Firebird would read "01/03/2024" as January
// the third, so the text is never left to the server.
fb::Value lerData(const std::string& texto, const FormatSettings& fs) {
    const std::string t = trim(texto);
    if (t.empty()) return fb::Value::null();
    const auto partes = split(t, fs.dateSeparator);
    const std::string formato = lowerAscii(fs.shortDateFormat);
    const auto posD = formato.find('d'), posM = formato.find('m'), posY = formato.find('y');
    std::vector<std::pair<std::size_t, char>> ordem{{posD, 'd'}, {posM, 'm'}, {posY, 'y'}};
    std::sort(ordem.begin(), ordem.end());
    int d = 0, m = 0, y = 0;
    bool ok = partes.size() == 3;
    for (std::size_t i = 0; ok && i < 3; ++i) {
        auto v = inteiro(trim(partes[i]));
        if (!v) {
            ok = false;
            break;
        }
        (ordem[i].second == 'd' ? d : ordem[i].second == 'm' ? m : y) = *v;
    }
    if (ok && y < 100) y += 2000;
    if (!ok || !isValidDate(y, m, d)) falha("'" + texto + "' is not a valid date");
    return fb::Value::ofDate(y, m, d);
}

// The catalogue's time: hours, minutes and optional seconds (and
// milliseconds after a "."), joined by the time separator.
fb::Value lerHora(const std::string& texto, const FormatSettings& fs) {
    const std::string t = trim(texto);
    if (t.empty()) return fb::Value::null();
    auto partes = split(t, fs.timeSeparator);
    int ms = 0;
    bool ok = partes.size() == 2 || partes.size() == 3;
    if (ok && partes.size() == 3) {
        if (auto dot = partes[2].find_first_of(".,"); dot != std::string::npos) {
            auto v = inteiro(partes[2].substr(dot + 1));
            ok = v.has_value() && *v < 1000;
            if (ok) ms = *v;
            partes[2].resize(dot);
        }
    }
    int hms[3] = {0, 0, 0};
    for (std::size_t i = 0; ok && i < partes.size(); ++i) {
        auto v = inteiro(trim(partes[i]));
        ok = v.has_value();
        if (ok) hms[i] = *v;
    }
    if (!ok || hms[0] > 23 || hms[1] > 59 || hms[2] > 59) falha("'" + texto + "' is not a valid time");
    return fb::Value::ofTime(hms[0], hms[1], hms[2], ms);
}

fb::Value numeroOuNulo(const std::string& texto, char separador) {
    if (trim(texto).empty()) return fb::Value::null();
    return fb::Value::ofDouble(numero(texto, separador));
}

// The package beside the file (same path, extension ".zip") or the file itself.
std::optional<std::string> arquivoSalvo(const std::string& caminhoLocal) {
    const std::string nome = extractFileName(caminhoLocal);
    const auto ponto = nome.rfind('.');
    const std::string semExtensao =
        ponto == std::string::npos ? caminhoLocal : caminhoLocal.substr(0, caminhoLocal.size() - (nome.size() - ponto));
    if (fileExists(semExtensao + ".zip")) return semExtensao + ".zip";
    // The download loop saves packages under lower-case names; a catalogue
    // name in capitals must still find its package on a case-sensitive disk.
    const std::string pacote =
        fileInFolderAnyCase(extractFilePath(semExtensao), lowerAscii(extractFileName(semExtensao)) + ".zip");
    if (fileExists(pacote)) return pacote;
    if (fileExists(caminhoLocal)) return caminhoLocal;
    return std::nullopt;
}

// Runs the clean-up delete on its own; a failure leaves the archive as it
// was and is not reported.
void esvaziaArquivo(fb::Connection& c) {
    if (!c.startTransaction()) return;
    if (!c.execute("DELETE FROM ATUALIZACAO") || !c.commit()) (void)c.rollback();
}

void cancela(UpdateArchiveContext& ctx, const std::string& mensagem) {
    ctx.runLog.addFailure(mensagem);
    ctx.runLog.add(kSeparatorLine);
}

}  // namespace

Expected<void> cdsAtualizacaoUpdateRecord(TConTabEXE& conTabEXE, AtualizacaoRow& row) {
    if (!row.CODIGO.isNull() && row.CODIGO.integer > 0) return {};
    auto codigo = conTabEXE.proximoCodigo();
    if (!codigo) return unexpected(codigo.error());
    row.CODIGO = fb::Value::ofInt(*codigo);
    return {};
}

bool gravaArquivosTabEXE(UpdateArchiveContext& ctx, const std::string& caminhoLocal, const std::string& arquivo,
                         const std::string& descricao, const std::string& versao, const std::string& /*versaoStr*/,
                         const std::string& data, const std::string& hora, const std::string& tamanho,
                         const std::string& estado, const std::string& usuario, double dataHoraUpload) {
    if (!ctx.conexaoOK) return false;
    const auto salvo = arquivoSalvo(caminhoLocal);
    if (!salvo) return false;

    TConTabEXE& con = ctx.conTabEXE;
    fb::Connection* c = con.connection();
    if (!c) falha("A conexão com o banco TABEXE.FDB não está aberta.");

    if (!busca(con, kNomeRepetido).empty() || !busca(con, kSemVersao).empty()) esvaziaArquivo(*c);

    int codigo = -1;
    const auto achado = busca(con, kBuscaArquivo, {fb::Value::ofText(padraoLiteral(upperAscii(arquivo)))});
    if (!achado.empty()) {
        const auto& linha = achado.rows.front();
        codigo = static_cast<int>(linha[0].integer);
        const char sep = ctx.format.decimalSeparator;
        if (numero(versao, sep) == numero(linha[1].asText(), sep)) return false;
    }

    std::string versaoLocal = trim(versaoArquivo(caminhoLocal));
    if (versaoLocal.empty()) versaoLocal = "0";
    const double versaoNumero = numero(trim(somenteDigitos(versaoLocal)), '.');
    if (versaoNumero == 0) return true;

    // The existing row's columns are all replaced, so only its presence is
    // read (reading it would load the old copy's blob whole).
    if (codigo != -1) {
        auto existe = con.cdsAtualizacaoExiste(codigo);
        if (!existe) falha(existe.error().message);
        if (!*existe) codigo = -1;
    }

    AtualizacaoRow row;
    row.CODIGO = fb::Value::ofInt(codigo);
    row.ARQUIVO = fb::Value::ofText(arquivo);
    row.DESCRICAO = fb::Value::ofText(descricao);
    row.VERSAO = fb::Value::ofText(formatGeneralNumber(versaoNumero, ctx.format.decimalSeparator));
    row.VERSAOSTR = fb::Value::ofText(versaoLocal);
    row.DATA = lerData(data, ctx.format);
    row.HORA = lerHora(hora, ctx.format);
    row.TAMANHO = numeroOuNulo(tamanho, ctx.format.decimalSeparator);
    row.ESTADO = fb::Value::ofText(estado);
    row.USUARIO = fb::Value::ofText(usuario);
    row.DATAHORAUPLOAD = fb::Value::ofTimestamp(fromDayFraction(dataHoraUpload));
    const std::string caminhoSalvo = trim(*salvo);
    std::string erroAbertura;
    auto fonte = fb::FileBlobSource::open(caminhoSalvo, erroAbertura);
    if (!fonte) falha(erroAbertura);
    row.ARQUIVOSALVO = fb::Value::ofBlobSource(std::move(fonte));
    const std::string nomeSalvo = extractFileName(caminhoSalvo);
    const auto ponto = nomeSalvo.rfind('.');
    row.NOMEARQSALVO = fb::Value::ofText(nomeSalvo.substr(0, ponto));
    row.EXTARQSALVO = fb::Value::ofText(ponto == std::string::npos ? std::string() : nomeSalvo.substr(ponto));

    std::string erro;
    try {
        if (auto t = c->startTransaction(); !t) {
            erro = t.error().message;
        } else {
            ctx.Erros = 0;
            auto aplicado = con.cdsAtualizacaoAplica(
                row, [&con](AtualizacaoRow& r) { return cdsAtualizacaoUpdateRecord(con, r); });
            if (!aplicado) {
                erro = aplicado.error().message;
            } else if ((ctx.Erros = *aplicado) > 0) {
                (void)c->rollback();
                cancela(ctx, std::string(kOperacaoCancelada));
                return true;
            } else if (auto fim = c->commit(); !fim) {
                erro = fim.error().message;
            }
        }
    } catch (const std::exception& e) {
        erro = e.what();
    }
    if (!erro.empty()) {
        (void)c->rollback();
        cancela(ctx, "Erro:" + erro + "\r\r" + std::string(kOperacaoCancelada));
    }
    return true;
}

}  // namespace tavo
