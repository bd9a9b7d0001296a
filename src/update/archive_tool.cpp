#include "update/archive_tool.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/encoding.hpp"
#include "base/expected.hpp"
#include "base/files.hpp"
#include "platform/os_basics.hpp"
#include "platform/thread_text_locale.hpp"

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMarker = ".tavo-extract-";
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::size_t kTempNameKeep = 100;  // bytes of the entry's name kept in the temporary name
constexpr std::size_t kIoBlock = 1 << 20;
constexpr std::uint64_t kProgressEvery = 1 << 20;
constexpr std::uint64_t kRatioFloor = 64ull << 20;

// Every failure inside the extractor travels as this and becomes the caller's
// message at one place.
struct ExtractFailure {
    std::string reason;
};

[[noreturn]] void fail(std::string reason) { throw ExtractFailure{std::move(reason)}; }

std::string systemMessage(int err) { return std::generic_category().message(err); }

// The one owner of the libarchive read handle.
class ArchiveReader {
public:
    ArchiveReader() : a_(archive_read_new()) {
        if (!a_) fail("sem memória para abrir o arquivo compactado");
    }
    archive* get() const { return a_.get(); }
    std::string error() const {
        const char* text = archive_error_string(a_.get());
        return text ? text : "erro desconhecido ao ler o arquivo compactado";
    }

private:
    struct Free {
        void operator()(archive* a) const { archive_read_free(a); }
    };
    std::unique_ptr<archive, Free> a_;
};

// The one owner of a C stream.
class CFile {
public:
    static CFile open(const fs::path& path, const char* mode) { return CFile(os::openFile(textOf(path), mode)); }
    explicit operator bool() const { return f_ != nullptr; }
    std::FILE* get() const { return f_.get(); }
    // Closes now; false when buffered data could not be written.
    bool close() { return std::fclose(f_.release()) == 0; }

private:
    explicit CFile(std::FILE* f) : f_(f) {}
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> f_;
};

// The one owner of a temporary file's FILE*. Until commit() the file is only a
// temporary name beside the target; destroying it uncommitted removes it, so a
// failed or interrupted entry leaves the previous target as it was.
class TempFile {
public:
    static TempFile createBeside(const fs::path& target) {
        std::string base = textOf(target.filename());
        if (base.size() > kTempNameKeep) {
            base.resize(kTempNameKeep);
            // Never cut a UTF-8 sequence in two.
            while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
            if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0x80) != 0) base.pop_back();
        }
        static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Seeded once per thread: a package of thousands of files needs no fresh entropy per file.
        thread_local std::mt19937 rng{std::random_device{}()};
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = "." + base + std::string(kTempMarker);
            for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kAlphabet[pick(rng)];
            fs::path path = target.parent_path() / pathOf(name);
            // "x": created here or not at all, never an existing file (or link) reused.
            errno = 0;
            CFile f = CFile::open(path, "wbx");
            if (f) return TempFile(std::move(f), std::move(path));
            if (errno != EEXIST) fail("não foi possível criar " + textOf(path) + ": " + systemMessage(errno));
        }
        fail("não foi possível criar um arquivo temporário em " + textOf(target.parent_path()));
    }

    TempFile(TempFile&& other) noexcept : file_(std::move(other.file_)), path_(std::exchange(other.path_, {})) {}
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    ~TempFile() {
        if (file_) file_.close();
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    void write(const void* data, std::size_t size) {
        if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size)
            fail("erro ao gravar " + textOf(path_) + ": " + systemMessage(errno));
    }

    // Closes the file, gives it its permissions and date (when given) and
    // renames it over `target`.
    //
    // No fsync: the file is renamed over the target as soon as its data is
    // complete. On ext4 (auto_da_alloc, the default), XFS and btrfs a rename
    // that replaces an existing file waits for that file's data, so a program
    // already installed is never swapped for an empty one by a power cut; a
    // file new to the folder may come back empty, and the next update run sees
    // it differ from the catalogue. A sync per file would cost several times
    // the extraction itself on a 2,000-file package.
    void commitOver(const fs::path& target, std::optional<std::time_t> mtime, bool executable) {
        if (!file_.close()) fail("erro ao gravar " + textOf(path_) + ": " + systemMessage(errno));
        std::error_code ec;
        fs::permissions(path_,
                        executable ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace, ec);
        if (ec) fail("erro ao ajustar as permissões de " + textOf(path_) + ": " + ec.message());
        // The update check compares these dates with the catalogue's.
        if (mtime) {
            fs::last_write_time(path_, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(*mtime)),
                                ec);
            if (ec) fail("erro ao ajustar a data de " + textOf(path_) + ": " + ec.message());
        }
        fs::rename(path_, target, ec);
        if (ec) fail("não foi possível substituir " + textOf(target) + ": " + ec.message());
        path_.clear();
    }

    void setBuffer(std::vector<char>& buffer) { std::setvbuf(file_.get(), buffer.data(), _IOFBF, buffer.size()); }

private:
    TempFile(CFile f, fs::path path) : file_(std::move(f)), path_(std::move(path)) {}
    CFile file_;
    fs::path path_;
};

// The entry's name as a path below the destination, or a refusal. Names from
// Windows tools use "\" as a separator and may carry drive letters or UNC
// prefixes; both separators count, and every form that could leave the
// destination is refused rather than rewritten, so a hostile package fails as
// a whole instead of landing half-installed.
Expected<fs::path> relativeEntryPath(std::string_view name) {
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n.empty()) return unexpected("entrada sem nome");
    if (n.front() == '/') return unexpected("caminho absoluto recusado: " + std::string(name));
    if (n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')))
        return unexpected("caminho com letra de unidade recusado: " + std::string(name));
    fs::path rel;
    std::size_t start = 0;
    while (start <= n.size()) {
        std::size_t end = n.find('/', start);
        if (end == std::string::npos) end = n.size();
        const std::string_view part(n.data() + start, end - start);
        if (part == "..") return unexpected("caminho que sai da pasta de destino recusado: " + std::string(name));
        if (!part.empty() && part != ".") rel /= pathOf(part);
        start = end + 1;
    }
    return rel;
}

// libarchive's seekable zip reader looks for the end record everywhere but at
// the very start of the file, so it does not recognise a zip with no entries
// (what zip tools write for an empty folder).
bool isEmptyZip(const std::string& path, std::uintmax_t size) {
    constexpr std::size_t kEndRecord = 22;
    if (size < kEndRecord || size > kEndRecord + 0xFFFF) return false;
    std::ifstream in(pathOf(path), std::ios::binary);
    std::array<unsigned char, kEndRecord> r{};
    if (!in.read(reinterpret_cast<char*>(r.data()), r.size())) return false;
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(r[at] | (r[at + 1] << 8)); };
    return r[0] == 'P' && r[1] == 'K' && r[2] == 5 && r[3] == 6 && u16(8) == 0 && u16(10) == 0 &&
           u16(20) == size - kEndRecord;
}

std::string cp850ToUtf8(std::string_view bytes) {
    static constexpr std::array<char16_t, 128> kHigh{
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
        0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
        0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
        0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
    };
    std::u16string units;
    units.reserve(bytes.size());
    for (unsigned char b : bytes) units += b < 0x80 ? char16_t(b) : kHigh[b - 0x80];
    return utf16ToUtf8(units);
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

class Extractor {
public:
    Extractor(fs::path destination, std::string archivePath, const ExtractOptions& options)
        : dest_(std::move(destination)), archivePath_(std::move(archivePath)), options_(options) {}

    void run() {
        std::error_code ec;
        const auto size = fs::file_size(pathOf(archivePath_), ec);
        if (ec) fail("não foi possível abrir " + archivePath_ + ": " + ec.message());
        progress_.archiveBytes = size;
        if (isEmptyZip(archivePath_, size)) {
            report();
            return;
        }

        archive* a = reader_.get();
        // The seekable zip reader reads the central directory first, so a zip
        // cut short by a broken download fails instead of extracting its head.
        archive_read_support_format_zip_seekable(a);
        archive_read_support_format_7zip(a);
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
        #ifdef _WIN32
        // The wide form: the narrow one would read the name in the ANSI code page.
        if (archive_read_open_filename_w(a, pathOf(archivePath_).c_str(), kIoBlock) != ARCHIVE_OK) fail(reader_.error());
#else
        if (archive_read_open_filename(a, archivePath_.c_str(), kIoBlock) != ARCHIVE_OK) fail(reader_.error());
#endif

        fs::create_directories(dest_, ec);
        if (ec || !fs::is_directory(dest_))
            fail("não foi possível criar a pasta " + textOf(dest_) + (ec ? ": " + ec.message() : ""));

        for (;;) {
            checkAbort();
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(a, &entry);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN) fail(reader_.error());
            extractEntry(entry);
        }
        progress_.entry.clear();
        report();
    }

private:
    void extractEntry(archive_entry* entry) {
        ++entries_;
        if (options_.limits.maxEntries != 0 && entries_ > options_.limits.maxEntries)
            fail("o arquivo compactado tem mais de " + std::to_string(options_.limits.maxEntries) + " entradas");

        const std::string name = entryName(entry);
        auto rel = relativeEntryPath(name);
        if (!rel) fail(rel.error().message);

        // Links are refused whatever they point at: an update package holds
        // programs and data, and a link inside the destination can be chained
        // with later entries to write anywhere.
        if (archive_entry_hardlink(entry) != nullptr) fail("vínculo (hard link) recusado: " + name);
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) fail("link simbólico recusado: " + name);
        if (type == AE_IFDIR) {
            if (rel->empty()) return;
            std::error_code ec;
            fs::create_directories(dest_ / *rel, ec);
            if (ec || !fs::is_directory(dest_ / *rel))
                fail("não foi possível criar a pasta " + textOf(dest_ / *rel) + (ec ? ": " + ec.message() : ""));
            return;
        }
        if (type != AE_IFREG) fail("entrada que não é arquivo nem pasta recusada: " + name);
        if (rel->empty()) fail("entrada sem nome");

        const fs::path target = dest_ / *rel;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) fail("não foi possível criar a pasta " + textOf(target.parent_path()) + ": " + ec.message());

        progress_.entry = name;
        TempFile temp = TempFile::createBeside(target);
        temp.setBuffer(writeBuffer_);
        std::int64_t position = 0;
        for (;;) {
            checkAbort();
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(reader_.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            // A bad CRC arrives as a warning with the entry's last block: any
            // warning here means the data cannot be trusted.
            if (r != ARCHIVE_OK) fail(reader_.error());
            if (offset < position) fail("dados fora de ordem em " + name);
            // A sparse entry's holes arrive as a jump in the offset.
            while (position < offset) {
                const auto gap = static_cast<std::size_t>(
                    std::min<std::int64_t>(offset - position, static_cast<std::int64_t>(zeros_.size())));
                countBytes(gap);
                temp.write(zeros_.data(), gap);
                position += static_cast<std::int64_t>(gap);
            }
            countBytes(size);
            temp.write(block, size);
            position += static_cast<std::int64_t>(size);
        }
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        temp.commitOver(target, archive_entry_mtime(entry), executable);
        report();
    }

    // The entry's name in UTF-8. 7z and RAR names are Unicode and arrive
    // converted. A zip name carries the UTF-8 flag or is given raw: Info-ZIP on
    // Linux writes UTF-8 without the flag, DOS and Windows tools here write code
    // page 850. Valid UTF-8 is taken as UTF-8; anything else is code page 850,
    // whose accented letters never form valid UTF-8 in Portuguese names.
    std::string entryName(archive_entry* entry) const {
        const bool zip = (archive_format(reader_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
        if (zip) {
            const char* raw = archive_entry_pathname(entry);
            if (raw) return isValidUtf8(raw) ? std::string(raw) : cp850ToUtf8(raw);
        }
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* name = utf8 ? utf8 : archive_entry_pathname(entry);
        if (!name) fail("nome de entrada ilegível: " + reader_.error());
        return name;
    }

    void countBytes(std::size_t size) {
        written_ += size;
        const auto& limits = options_.limits;
        if (limits.maxTotalBytes != 0 && written_ > limits.maxTotalBytes)
            fail("o conteúdo descompactado passa do limite de " + mib(limits.maxTotalBytes) +
                 " (LIMITE_TOTAL_MB em [EXTRACAO] de DOWNLOAD_TAVO8_SV.ini; 0 desliga)");
        // Measured against the whole archive, so the check needs no knowledge of
        // where each format keeps an entry's packed bytes.
        if (limits.maxRatio != 0 && written_ > kRatioFloor && progress_.archiveBytes != 0 &&
            static_cast<double>(written_) / static_cast<double>(progress_.archiveBytes) >
                static_cast<double>(limits.maxRatio))
            fail("o conteúdo descompactado passa de " + std::to_string(limits.maxRatio) +
                 " vezes o tamanho do arquivo compactado (RAZAO_MAXIMA em [EXTRACAO] de DOWNLOAD_TAVO8_SV.ini; 0 desliga)");
        if (written_ - reported_ >= kProgressEvery) report();
    }

    void report() {
        reported_ = written_;
        if (!options_.progress) return;
        progress_.bytesDone = written_;
        const auto consumed = archive_filter_bytes(reader_.get(), -1);
        progress_.archiveRead = consumed > 0 ? static_cast<std::uint64_t>(consumed) : 0;
        options_.progress(progress_);
    }

    void checkAbort() const {
        if (options_.abort && options_.abort()) fail("extração interrompida: o serviço está parando");
    }

    fs::path dest_;
    std::string archivePath_;
    const ExtractOptions& options_;
    ArchiveReader reader_;
    ExtractProgress progress_;
    std::uint64_t entries_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t reported_ = 0;
    std::vector<char> writeBuffer_ = std::vector<char>(kIoBlock);
    std::array<char, 64 * 1024> zeros_{};
};

std::string failureMessage(std::string_view reason) {
    return std::string(kExtractFailurePrefix) + "\r" + "Erro: " + std::string(reason);
}

}  // namespace

ExtractLimits extractLimitsFrom(const ServiceConfig& config) {
    ExtractLimits limits;
    limits.maxTotalBytes = static_cast<std::uint64_t>(config.extractMaxTotalMiB) << 20;
    limits.maxRatio = static_cast<std::uint64_t>(config.extractMaxRatio);
    return limits;
}

bool descompactaArquivo(const std::string& pastaDestino, const std::string& arquivoCompactado,
                        const ExtractOptions& options) {
    // libarchive hands names over in the thread's character set; without this a
    // service started with no LANG could not extract a single accented name.
    ThreadUtf8Locale utf8;
    try {
        if (pastaDestino.empty()) fail("pasta de destino não informada");
        Extractor extractor(pathOf(pastaDestino), arquivoCompactado, options);
        extractor.run();
    } catch (const ExtractFailure& f) {
        throw std::runtime_error(failureMessage(f.reason));
    } catch (const std::exception& e) {
        throw std::runtime_error(failureMessage(e.what()));
    }
    return true;
}

bool CopiaArq(const std::string& Origem, const std::string& Destino) {
    std::error_code ec;
    if (!fs::is_regular_file(pathOf(Origem), ec)) throw std::runtime_error(std::string(kArquivoNaoEncontrado));
    const std::uint64_t expected = fs::file_size(pathOf(Origem), ec);
    if (ec) throw std::runtime_error(std::string(kArquivoNaoEncontrado));

    CFile in = CFile::open(pathOf(Origem), "rb");
    if (!in) throw std::runtime_error("não foi possível abrir " + Origem + ": " + systemMessage(errno));

    std::uint64_t copied = 0;
    try {
        TempFile out = TempFile::createBeside(pathOf(Destino));
        std::vector<char> block(kIoBlock);
        for (;;) {
            const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
            out.write(block.data(), n);
            copied += n;
            if (n < block.size()) break;
        }
        if (std::ferror(in.get())) fail("erro ao ler " + Origem);
        // A new file, as a plain copy makes: dated now, executable when the source is.
        const auto status = fs::status(pathOf(Origem), ec);
        const bool executable = !ec && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        out.commitOver(pathOf(Destino), std::nullopt, executable);
    } catch (const ExtractFailure& f) {
        throw std::runtime_error(f.reason);
    }
    return copied == expected;
}

bool ehArquivoTemporarioDeExtracao(std::string_view nomeArquivo) {
    const auto slash = nomeArquivo.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? nomeArquivo : nomeArquivo.substr(slash + 1);
    if (name.size() < 1 + kTempMarker.size() + kTempSuffixLength || name.front() != '.') return false;
    const std::string_view suffix = name.substr(name.size() - kTempSuffixLength);
    for (char c : suffix) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return name.substr(0, name.size() - kTempSuffixLength).ends_with(kTempMarker);
}

std::string archiveLibraryVersion() { return archive_version_string(); }

}  // namespace tavo
