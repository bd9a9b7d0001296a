// Loading and filtering a catalogue of 10,000 entries, written the way the
// vendor's Windows tools write it (Windows-1252, no XML declaration). The
// time per entry is items_per_second inverted.
#include <benchmark/benchmark.h>

#include <string>

#include "dataset/catalogue.hpp"

namespace {

// Number of ROW elements that makePacket writes. Both benchmarks multiply the iteration count by
// it, so items_per_second counts every loaded entry, not only the rows the filter keeps.
constexpr int kEntries = 10000;

// The packet is built once in memory: a METADATA block declaring ten fields, then one self-closing
// ROW per entry. Every 50th entry's ARQUIVO starts with "beta" instead of "modulo" (i = 0, 50, 100
// ...), and ESTADO cycles through the four values by i % 4, so each value holds 2,500 of the
// 10,000 rows.
std::string makePacket() {
    std::string s = R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                    R"(<FIELD attrname="ARQUIVO" fieldtype="string" WIDTH="60"/>)"
                    R"(<FIELD attrname="DESCRICAO" fieldtype="string" WIDTH="80"/>)"
                    R"(<FIELD attrname="VERSAO" fieldtype="r8"/>)"
                    R"(<FIELD attrname="VERSAOSTR" fieldtype="string" WIDTH="30"/>)"
                    R"(<FIELD attrname="DATA" fieldtype="date"/><FIELD attrname="HORA" fieldtype="time"/>)"
                    R"(<FIELD attrname="TAMANHO" fieldtype="r8"/>)"
                    R"(<FIELD attrname="ESTADO" fieldtype="string" WIDTH="2"/>)"
                    R"(<FIELD attrname="USUARIO" fieldtype="string" WIDTH="60"/>)"
                    R"(<FIELD attrname="DATAHORAUPLOAD" fieldtype="dateTime"/>)"
                    R"(</FIELDS><PARAMS/></METADATA><ROWDATA>)";
    const char* states[] = {"XX", "SP", "MG", "PR"};
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        // The literal is split after \xFA because a hex escape keeps reading hex digits, and
        // "\xFAblica" would take the "b" into the escape. DESCRICAO ends in kEntries - i, so it
        // counts down while ARQUIVO's number counts up.
        s += "<ROW ARQUIVO=\"" + std::string(i % 50 == 0 ? "beta" : "modulo") + n +
             ".exe\" DESCRICAO=\"Contabilidade P\xFA" "blica " + std::to_string(kEntries - i) +
             "\" VERSAO=\"8100" + n + "\" VERSAOSTR=\"8.1.0." + n +
             "\" DATA=\"20240105\" HORA=\"10:00:00000\" TAMANHO=\"1536.5\" ESTADO=\"" + states[i % 4] +
             "\" USUARIO=\"jo\xE3o\" DATAHORAUPLOAD=\"20240106T10:30:15250\"/>";
    }
    return s + "</ROWDATA></DATAPACKET>";
}

// Building the packet and the filter text happens before the loop, so only loading, indexing,
// filtering and walking are timed.
void BM_LoadOrderFilterWalk(benchmark::State& state) {
    const std::string packet = makePacket();
    const std::string filter = tavo::catalogueFilter("SP");
    std::size_t visible = 0;
    for (auto _ : state) {
        // A new dataset in each pass, so the index and the filter are built from scratch every
        // time.
        auto ds = tavo::ClientDataSet::loadFromBytes(packet, tavo::catalogueFields());
        if (!ds) state.SkipWithError(ds.error().message.c_str());
        (void)ds->setIndexFieldName("DESCRICAO");
        (void)ds->setFilter(filter);
        ds->setFiltered(true);
        // Reset in each pass, so the counter reported at the end holds the last pass's count. It
        // counts rows whose ARQUIVO text is non-empty, walking first to eof in filtered, indexed
        // order.
        visible = 0;
        for (ds->first(); !ds->eof(); ds->next()) visible += ds->asText("ARQUIVO", {}).size() > 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.counters["visible_rows"] = static_cast<double>(visible);
}
BENCHMARK(BM_LoadOrderFilterWalk)->Unit(benchmark::kMillisecond);

// Loading happens once, outside the loop. Each pass only reapplies the same filter and asks for
// recordCount, so the load and the index stay out of the time.
void BM_FilterOnly(benchmark::State& state) {
    auto ds = tavo::ClientDataSet::loadFromBytes(makePacket(), tavo::catalogueFields());
    const std::string filter = tavo::catalogueFilter("SP");
    for (auto _ : state) {
        (void)ds->setFilter(filter);
        ds->setFiltered(true);
        benchmark::DoNotOptimize(ds->recordCount());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_FilterOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
