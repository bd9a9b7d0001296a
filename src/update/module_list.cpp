/*
 * Fills the module list with its starting rows, either from the catalogue file in the tables
 * folder or, when that file is absent, from a fixed table of 60 shipped modules. carregaModulos
 * empties the list first, so each call replaces its content, and then appends rows through addRow.
 * On the catalogue path it loads the file into `cdsXML`, orders the records by DESCRICAO, filters
 * them by state and copies ARQUIVO and DESCRICAO from each visible record. `cdsXML` is emptied
 * again on every exit, so the rows in `lista` are the only lasting result.
 */
#include "update/module_list.hpp"

#include <filesystem>
#include <stdexcept>

#include "base/files.hpp"
#include "base/text.hpp"
#include "dataset/catalogue.hpp"
#include "platform/file_paths.hpp"
#include "update/update_text.hpp"

namespace tavo {

// The returned reference points into `lista`, so a later addRow that makes the vector reallocate
// leaves it dangling; use it before adding more rows.
ModuleRow& TfrmListaModulos::addRow(std::string caption, std::string descricao) {
    ModuleRow row;
    row.caption = std::move(caption);
    // Only column kColDescricao (index 0) is filled; the version, size and upload columns stay
    // empty strings, and `checked` keeps its false default.
    row.subItems[kColDescricao] = std::move(descricao);
    lista.push_back(std::move(row));
    return lista.back();
}

// Counts the rows marked for download; for example, 3 marked rows out of 60 give 3, and an empty
// list gives 0.
std::size_t TfrmListaModulos::checkedCount() const {
    std::size_t n = 0;
    for (const auto& r : lista) n += r.checked ? 1 : 0;
    return n;
}

const std::array<BuiltInModule, 60>& builtInModules() {
    // A function-local static, built once on the first call and shared by every caller; its order
    // is the order in which the fallback rows are added.
    static const std::array<BuiltInModule, 60> rows{{
        {"TAVO.EXE", "Contabilidade Pública - Módulo Principal"},
        {"TAVOSERVIDOR.EXE", "Servidor de Aplicação do TAVO"},
        {"ORCAMENTO.EXE", "Elaboração do Orçamento Anual"},
        {"PPA.EXE", "Plano Plurianual"},
        {"LDO.EXE", "Lei de Diretrizes Orçamentárias"},
        {"EMPENHO.EXE", "Empenhos, Liquidações e Pagamentos"},
        {"TESOURARIA.EXE", "Tesouraria e Movimento Bancário"},
        {"RECEITA.EXE", "Receita Orçamentária e Extraorçamentária"},
        {"CONCILIA.EXE", "Conciliação Bancária"},
        {"PATRIMONIO.EXE", "Controle Patrimonial"},
        {"ALMOXARIFADO.EXE", "Almoxarifado e Estoque"},
        {"COMPRAS.EXE", "Compras e Requisições"},
        {"LICITACAO.EXE", "Licitações e Contratos"},
        {"CONTRATOS.EXE", "Gestão de Contratos e Aditivos"},
        {"CONVENIOS.EXE", "Convênios e Transferências Voluntárias"},
        {"FOLHA.EXE", "Folha de Pagamento"},
        {"PONTO.EXE", "Controle de Frequência"},
        {"RH.EXE", "Recursos Humanos e Cadastro Funcional"},
        {"PREVIDENCIA.EXE", "Regime Próprio de Previdência"},
        {"TRIBUTOS.EXE", "Tributos Municipais"},
        {"IPTU.EXE", "Cadastro Imobiliário e IPTU"},
        {"ISS.EXE", "Cadastro Mobiliário e ISS"},
        {"DIVIDA.EXE", "Dívida Ativa"},
        {"NFSE.EXE", "Nota Fiscal de Serviços Eletrônica"},
        {"PROTOCOLO.EXE", "Protocolo e Tramitação de Processos"},
        {"FROTA.EXE", "Controle de Frota e Combustível"},
        {"OBRAS.EXE", "Acompanhamento de Obras Públicas"},
        {"SAUDE.EXE", "Gestão de Saúde Municipal"},
        {"EDUCACAO.EXE", "Gestão Escolar e Merenda"},
        {"ASSISTENCIA.EXE", "Assistência Social"},
        {"TRANSPARENCIA.EXE", "Portal da Transparência"},
        {"AUDESP.EXE", "Prestação de Contas ao Tribunal de Contas"},
        {"SICONFI.EXE", "Declarações ao SICONFI"},
        {"SIOPE.EXE", "Dados do SIOPE - Educação"},
        {"SIOPS.EXE", "Dados do SIOPS - Saúde"},
        {"LRF.EXE", "Relatórios da Lei de Responsabilidade Fiscal"},
        {"RREO.EXE", "Relatório Resumido da Execução Orçamentária"},
        {"RGF.EXE", "Relatório de Gestão Fiscal"},
        {"BALANCO.EXE", "Balanços e Demonstrativos Contábeis"},
        {"PCASP.EXE", "Plano de Contas Aplicado ao Setor Público"},
        {"CUSTOS.EXE", "Sistema de Custos"},
        {"CONTROLE.EXE", "Controle Interno"},
        {"OUVIDORIA.EXE", "Ouvidoria Municipal"},
        {"CAMARA.EXE", "Contabilidade da Câmara Municipal"},
        {"CONSORCIO.EXE", "Consórcios Públicos"},
        {"DIARIAS.EXE", "Concessão de Diárias e Adiantamentos"},
        {"ESOCIAL.EXE", "Eventos do eSocial"},
        {"DIRF.EXE", "Declaração do Imposto Retido na Fonte"},
        {"RAIS.EXE", "Relação Anual de Informações Sociais"},
        {"ARRECADA.EXE", "Arrecadação e Baixa Bancária"},
        {"CEMITERIO.EXE", "Administração de Cemitérios"},
        {"AGUA.EXE", "Serviço Municipal de Água e Esgoto"},
        {"LEGISLACAO.EXE", "Legislação e Atos Oficiais"},
        {"USUARIOS.EXE", "Cadastro de Usuários e Permissões"},
        {"BACKUP.EXE", "Cópia de Segurança das Bases de Dados"},
        {"CONFIG.EXE", "Configuração do Sistema"},
        {"EXPORTA.EXE", "Exportação de Dados Contábeis"},
        {"IMPORTA.EXE", "Importação de Dados e Conversões"},
        {"TAVORELAT.DLL", "Biblioteca de Relatórios"},
        {"TAVO9.CHM", "Ajuda do Sistema"},
    }};
    return rows;
}

std::string catalogueFileIn(const std::string& folderWithSeparator) {
    return fileInFolderAnyCase(folderWithSeparator, "versao.xml");
}

void carregaModulos(TfrmListaModulos& frmListaModulos, std::optional<ClientDataSet>& cdsXML,
                    const ServiceSettings& settings) {
    // The folder setting is passed through incluiBarraFinal first, because catalogueFileIn expects
    // a folder that ends with a separator.
    const std::string arquivo = catalogueFileIn(incluiBarraFinal(settings.CAM_TABDEF));
    if (!fileExists(arquivo)) {
        frmListaModulos.clear();
        // Names are lower-cased here, while descriptions are copied unchanged into owned strings,
        // since the table holds only string_views.
        for (const auto& m : builtInModules()) frmListaModulos.addRow(lowerAscii(m.arquivo), std::string(m.descricao));
        return;
    }
    // Clearing before loading means that a catalogue which fails to load leaves an empty list
    // rather than stale rows, and the reset discards any data set left from an earlier call.
    frmListaModulos.clear();
    cdsXML.reset();
    // Whatever happens below, the data set ends closed.
    struct CloseOnExit {
        std::optional<ClientDataSet>& ds;
        ~CloseOnExit() { ds.reset(); }
    } closer{cdsXML};
    auto loaded = loadCatalogue(arquivo);
    // A load error becomes a runtime_error that carries the loader's message; at this point the
    // list is already empty.
    if (!loaded) throw std::runtime_error(loaded.error().message);
    cdsXML = std::move(*loaded);
    // The index is set before the filter and the walk, so rows are added in DESCRICAO order.
    if (auto r = cdsXML->setIndexFieldName("DESCRICAO"); !r) throw std::runtime_error(r.error().message);
    if (auto r = cdsXML->setFilter(stateFilter(settings.OPC_ESTADO)); !r) throw std::runtime_error(r.error().message);
    // Filtering is switched on only after the state expression has been accepted, so records
    // outside the state are skipped by first/next.
    cdsXML->setFiltered(true);
    for (cdsXML->first(); !cdsXML->eof(); cdsXML->next()) {
        const FormatSettings fs;
        frmListaModulos.addRow(cdsXML->asText("ARQUIVO", fs), cdsXML->asText("DESCRICAO", fs));
    }
}

}  // namespace tavo
