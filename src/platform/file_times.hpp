#pragma once
// A file's last-write time as the suite shows it: a local calendar time.
#include <string>

#include "base/datetime.hpp"
#include "base/expected.hpp"

namespace tavo {

// The last-write time of `path` in local time, seconds included. The file is
// opened for reading first, as the suite's tools do: a file that cannot be
// opened (missing, no right to read) fails with a text that says so.
Expected<DateTime> horaLocalDeEscrita(const std::string& path);

// Sets the last-write time of `path` to a local calendar time.
Expected<void> defineHoraLocalDeEscrita(const std::string& path, const DateTime& local);

}  // namespace tavo
