// Comparing a catalogue of N entries with a program folder of N files, the
// heart of every update check: N = 1,000 and 10,000. Half the entries are
// versioned (a real PE file is read for each), half are compared by date.
// Reported: time per entry; it must not grow with N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/event_log.hpp"
#include "platform/clock.hpp"
#include "platform/connectivity.hpp"
#include "platform/file_times.hpp"
#include "platform/pe_builder.hpp"
#include "update/update_engine.hpp"

namespace {

namespace fs = std::filesystem;

// Folder paths for one generated installation, each ending in "/".
struct Installation {
    std::string root;
    std::string programas;
    std::string tabdef;
};

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Installations are cached per n in a static map, so every run for the same n reuses the files.
// Leftovers from earlier runs are removed before building.
const Installation& installation(int n) {
    static std::map<int, Installation> made;
    if (auto it = made.find(n); it != made.end()) return it->second;
    Installation inst;
    inst.root = (fs::temp_directory_path() / ("tavo-check-bench-" + std::to_string(n))).string() + "/";
    fs::remove_all(inst.root);
    inst.programas = inst.root + "programas/";
    inst.tabdef = inst.root + "tabdef/";
    fs::create_directories(inst.programas);
    fs::create_directories(inst.tabdef);
    tavo::test::PeSpec spec;
    spec.fileVersion = {3, 1, 0, 7};
    const std::string pe = tavo::test::buildPe(spec);
    std::string xml =
        R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="ARQUIVO" fieldtype="string" WIDTH="60"/>)"
        R"(<FIELD attrname="DESCRICAO" fieldtype="string" WIDTH="80"/><FIELD attrname="VERSAO" fieldtype="r8"/>)"
        R"(<FIELD attrname="VERSAOSTR" fieldtype="string" WIDTH="30"/><FIELD attrname="DATA" fieldtype="date"/>)"
        R"(<FIELD attrname="HORA" fieldtype="time"/><FIELD attrname="TAMANHO" fieldtype="r8"/>)"
        R"(<FIELD attrname="ESTADO" fieldtype="string" WIDTH="2"/><FIELD attrname="USUARIO" fieldtype="string" WIDTH="60"/>)"
        R"(<FIELD attrname="DATAHORAUPLOAD" fieldtype="dateTime"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";
    // Even i gives modulo%05d.exe holding the PE with VERSAO 3107, for example i = 0 gives
    // modulo00000.exe. Odd i gives dados%05d.txt, a 5-byte file whose write time is set to the
    // row's DATA and HORA. For n = 1,000 that makes 500 of each, all current.
    for (int i = 0; i < n; ++i) {
        char name[32];
        const bool versioned = i % 2 == 0;
        std::snprintf(name, sizeof name, versioned ? "modulo%05d.exe" : "dados%05d.txt", i);
        if (versioned) {
            write(inst.programas + name, pe);
        } else {
            write(inst.programas + name, "dados");
            (void)tavo::defineHoraLocalDeEscrita(inst.programas + name, {2024, 3, 15, 10, 0, 0});
        }
        // Descriptions in reverse order of the names: the list is sorted by them.
        xml += std::string("<ROW ARQUIVO=\"") + name + "\" DESCRICAO=\"Descrição " + std::to_string(n - i) +
               "\" VERSAO=\"" + (versioned ? "3107" : "0") +
               "\" VERSAOSTR=\"3.1.0.7\" DATA=\"20240315\" HORA=\"10:00:00000\" TAMANHO=\"1234.5\" ESTADO=\"XX\" "
               "USUARIO=\"bench\" DATAHORAUPLOAD=\"20240315T10:30:00000\"/>";
    }
    // The catalogue goes into the tabdef folder that comparaComCatalogo is pointed at.
    write(inst.tabdef + "versao.xml", xml + "</ROWDATA></DATAPACKET>");
    // The reference stays valid later because map nodes do not move when other n values are added.
    return made.emplace(n, inst).first->second;
}

void BM_CompareCatalogueWithFolder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Installation& inst = installation(n);
    tavo::SystemClock clock;
    tavo::MemoryEventLog events;
    tavo::FixedConnectivity online(true);
    tavo::ServiceSettings settings;
    // The program folder and the catalogue folder both come from this benchmark's installation.
    settings.CAM_ARQ_ATUALIZA = inst.programas;
    settings.CAM_TABDEF = inst.tabdef;
    tavo::RunLog log;
    tavo::UpdateEngine engine(tavo::UpdateEngineDeps{tavo::HostEnvironment{inst.root}, clock, nullptr, events,
                                                     tavo::FormatSettings{}, online, nullptr,
                                                     [] { return tavo::ServiceConfig{}; }});
    engine.bind(settings, [&log] { return &log; });
    int marked = 0;
    for (auto _ : state) {
        // Returns how many entries the comparison marked; only the last pass's value is checked
        // after the loop.
        marked = engine.comparaComCatalogo(inst.tabdef, false);
        benchmark::DoNotOptimize(marked);
    }
    // Every file matches its catalogue row, so any marked entry means the comparison and the setup
    // disagree.
    if (marked != 0) state.SkipWithError("every entry should be current");
    state.counters["entries"] = n;
    // kIsIterationInvariantRate multiplies n by the iteration count and divides by the elapsed
    // time; kInvert flips that into seconds per entry.
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Measured in wall-clock time, because much of the work is reading files, and each size runs for
// at least 3 seconds.
BENCHMARK(BM_CompareCatalogueWithFolder)->Arg(1000)->Arg(10000)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
