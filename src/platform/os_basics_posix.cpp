/*
 * POSIX forms of the low-level OS calls: durable writes and renames, local time and locale names
 * from the C library, terminal checks, stdio opens, positional reads through a descriptor owned by
 * RandomAccessFile, and library loading through dlopen. The free functions keep no state between
 * calls. RandomAccessFile closes its descriptor when destroyed, while SharedLibrary never closes
 * its handle.
 */
#include "platform/os_basics.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavo::os {

std::string lastErrorText() { return std::strerror(errno); }

std::string writeNewFile(const std::string& path, std::string_view bytes, unsigned mode, bool exclusive) {
    // With `exclusive`, O_EXCL and O_NOFOLLOW make open fail when a file or a link already sits at
    // the path; without it, an existing file is truncated.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    // The mode takes effect only when the file is created, and the process umask still reduces it.
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0) return std::strerror(errno);
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried from the same point.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is reported for it.
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync runs only after every byte was written, so the data is on disk before success is
    // returned.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // A close error counts only when nothing failed earlier, which keeps the first reason.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(path.c_str());
        return std::strerror(err);
    }
    return {};
}

std::string replaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::string(std::strerror(errno));
}

std::optional<std::tm> localTime(std::int64_t secondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm out{};
    if (!::localtime_r(&t, &out)) return std::nullopt;
    return out;
}

std::optional<LocaleTimeNames> localeTimeNames(const std::string& localeName) {
    // Only the time category is loaded; an empty name takes the locale from the environment.
    locale_t loc = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
    if (!loc) return std::nullopt;
    static const nl_item abday[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    static const nl_item day[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static const nl_item abmon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                    ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static const nl_item mon[] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6, MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    LocaleTimeNames names;
    for (std::size_t i = 0; i < 7; ++i) {
        // ABDAY_1 and DAY_1 name Sunday, which matches the Sunday-first order of LocaleTimeNames.
        names.shortDays[i] = nl_langinfo_l(abday[i], loc);
        names.longDays[i] = nl_langinfo_l(day[i], loc);
    }
    for (std::size_t i = 0; i < 12; ++i) {
        names.shortMonths[i] = nl_langinfo_l(abmon[i], loc);
        names.longMonths[i] = nl_langinfo_l(mon[i], loc);
    }
    // The names were already copied into std::string, so freeing the locale leaves them intact.
    freelocale(loc);
    return names;
}

bool isTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) == 1; }

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* reopenFile(const std::string& path, const char* mode, std::FILE* stream) {
    return std::freopen(path.c_str(), mode, stream);
}

RandomAccessFile::RandomAccessFile(const std::string& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    // A descriptor that opened something other than a regular file keeps size 0, so every
    // non-empty read fails, but the destructor still closes it.
    if (handle_ >= 0 && ::fstat(static_cast<int>(handle_), &st) == 0 && S_ISREG(st.st_mode))
        size_ = static_cast<std::uint64_t>(st.st_size);
}

RandomAccessFile::~RandomAccessFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool RandomAccessFile::readAt(std::uint64_t offset, void* out, std::size_t count) const {
    // offset is checked first so that size_ - offset cannot wrap, and count is compared with what
    // remains, so the sum never overflows. Example: size 100, offset 90 and count 20 fail.
    if (handle_ < 0 || offset > size_ || count > size_ - offset) return false;
    auto* p = static_cast<char*>(out);
    while (count > 0) {
        // pread leaves the descriptor's position alone, so concurrent reads through one object do
        // not disturb each other.
        const ssize_t n = ::pread(static_cast<int>(handle_), p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank under us
        p += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

SharedLibrary SharedLibrary::load(const std::string& path, std::string& why) {
    SharedLibrary lib;
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not at a
    // later call. RTLD_LOCAL keeps the library's symbols out of the lookups of later loads.
    lib.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle_) {
        const char* text = dlerror();
        why = text ? text : "unknown reason";
    }
    return lib;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace tavo::os
