/*
 * Reads and sets a file's modification time as local calendar time by the C library's time-zone
 * rules. Reading opens the file first, so a file that cannot be read fails, and setting turns the
 * broken-down time back into seconds.
 */
#include "platform/file_times.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tavo {

namespace {
std::string cannotOpen(const std::string& path, int err) {
    return "Cannot open file \"" + path + "\". " + std::strerror(err);
}
}  // namespace

Expected<DateTime> horaLocalDeEscrita(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected(cannotOpen(path, errno));
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    // errno is saved before close, because close may overwrite it.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return unexpected(cannotOpen(path, err));
    std::tm local{};
    if (!::localtime_r(&st.st_mtim.tv_sec, &local)) return unexpected("the time of \"" + path + "\" cannot be read");
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0};
}

Expected<void> defineHoraLocalDeEscrita(const std::string& path, const DateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // -1 lets mktime decide from the date whether daylight saving applies, rather than forcing
    // either.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return unexpected("not a valid local time");
    // Access and modification times both get the same whole second, with zero nanoseconds.
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return unexpected("cannot set the time of \"" + path + "\": " + std::strerror(errno));
    return {};
}

}  // namespace tavo
