// Arbitrary bytes as a client-data-set packet (the vendor's version catalogue
// is one): the load either fails with a reason or gives a data set whose every
// row and column can be ordered, located and read as text.
#include "dataset/catalogue.hpp"
#include "dataset/client_data_set.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"

using namespace tavo;

namespace {

void exercise(ClientDataSet& ds) {
    const FormatSettings fs;
    for (const FieldDef& f : ds.fields()) {
        // A column of its own packet orders (names are trimmed, as typed ones are).
        if (!ds.setIndexFieldName(f.name) && trim(f.name) == f.name && !f.name.empty()) std::abort();
        std::size_t rows = 0;
        for (ds.first(); !ds.eof(); ds.next()) {
            for (const FieldDef& g : ds.fields()) {
                (void)ds.asText(g.name, fs);
                (void)ds.isNull(g.name);
            }
            ++rows;
        }
        if (rows != ds.recordCount()) std::abort();
        ds.first();
        if (!ds.eof()) {
            const std::string text = ds.asText(f.name, fs);
            (void)ds.locate(f.name, text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);
    if (auto ds = ClientDataSet::loadFromBytes(bytes)) exercise(*ds);
    if (auto catalogue = ClientDataSet::loadFromBytes(bytes, catalogueFields())) {
        if (!catalogue->setFilter(catalogueFilter("SP"))) std::abort();  // the columns were required
        catalogue->setFiltered(true);
        exercise(*catalogue);
    }
    return 0;
}
