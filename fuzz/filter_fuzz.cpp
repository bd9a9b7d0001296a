// Arbitrary text as a filter expression over a small catalogue: it compiles
// or is refused with a reason, and a compiled filter can be applied to rows
// with every kind of value, nulls among them.
#include "dataset/catalogue.hpp"
#include "dataset/client_data_set.hpp"
#include "fuzz_support.hpp"

using namespace tavo;

namespace {

const std::string& packet() {
    static const std::string text = R"(<?xml version="1.0" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="ARQUIVO" fieldtype="string" WIDTH="60"/>
<FIELD attrname="DESCRICAO" fieldtype="string" WIDTH="100"/>
<FIELD attrname="VERSAO" fieldtype="r8"/>
<FIELD attrname="DATA" fieldtype="date"/>
<FIELD attrname="HORA" fieldtype="time"/>
<FIELD attrname="TAMANHO" fieldtype="r8"/>
<FIELD attrname="ESTADO" fieldtype="string" WIDTH="2"/>
<FIELD attrname="QTD" fieldtype="i4"/>
<FIELD attrname="ATIVO" fieldtype="boolean"/>
<FIELD attrname="UPLOAD" fieldtype="dateTime"/>
</FIELDS><PARAMS/></METADATA><ROWDATA>
<ROW ARQUIVO="contabil.exe" DESCRICAO="Contábil" VERSAO="8.1" DATA="20240315" HORA="10:00:00000" TAMANHO="1536.5" ESTADO="SP" QTD="3" ATIVO="TRUE" UPLOAD="20240316T08:30:00000"/>
<ROW ARQUIVO="folha.zip" DESCRICAO="Folha*" DATA="20231201" ESTADO="XX" QTD="-7" ATIVO="FALSE"/>
<ROW ARQUIVO="" DESCRICAO="'aspas'"/>
</ROWDATA></DATAPACKET>)";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ClientDataSet ds = [] {
        auto loaded = ClientDataSet::loadFromBytes(packet());
        if (!loaded) std::abort();
        return std::move(*loaded);
    }();
    if (!ds.setFilter(fuzz::asText(data, size))) return 0;
    ds.setFiltered(true);
    std::size_t rows = 0;
    for (ds.first(); !ds.eof(); ds.next()) ++rows;
    if (rows != ds.recordCount() || rows > 3) std::abort();
    ds.setFiltered(false);
    return 0;
}
