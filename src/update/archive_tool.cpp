#include "update/archive_tool.hpp"
// TEMPORARY stand-in (not committed) until the real extractor lands.
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
namespace tavo {
bool descompactaArquivo(const std::string& pastaDestino, const std::string& arquivoCompactado, const ExtractOptions&) {
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, arquivoCompactado.c_str(), 65536) != ARCHIVE_OK) {
        std::string m = archive_error_string(a); archive_read_free(a);
        throw std::runtime_error("Ocorreram problemas!!!\rErro: " + m);
    }
    archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string p = pastaDestino + archive_entry_pathname(e);
        if (archive_entry_filetype(e) == AE_IFDIR) { std::filesystem::create_directories(p); continue; }
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary);
        const void* buf; size_t size; la_int64_t off;
        while (archive_read_data_block(a, &buf, &size, &off) == ARCHIVE_OK) out.write(static_cast<const char*>(buf), static_cast<std::streamsize>(size));
        out.close();
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now());
    }
    archive_read_free(a);
    return true;
}
bool CopiaArq(const std::string& o, const std::string& d) {
    if (!std::filesystem::exists(o)) throw std::runtime_error("Arquivo não encontrado!");
    std::filesystem::copy_file(o, d, std::filesystem::copy_options::overwrite_existing);
    return true;
}
bool ehArquivoTemporarioDeExtracao(std::string_view) { return false; }
}
