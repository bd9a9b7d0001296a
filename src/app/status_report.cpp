/*
 * Builds the --status screen as plain text from facts gathered elsewhere, and lists the saved run
 * logs that feed it. savedRuns picks the newest LOG_ files by name and reads each for its outcome.
 * statusReport then writes the service folder, the unit's state, the weekly schedule as a
 * half-hour grid with the next allowed slot, and the runs with their outcome. Dates are printed as
 * DD/MM/YYYY HH:MM whatever the locale.
 */
#include "app/status_report.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/encoding.hpp"
#include "base/files.hpp"

namespace tavo {

namespace {

// Fixed day/month/year order with a 24-hour time, independent of any FormatSettings.
std::string dateTimeText(const DateTime& dt) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", dt.day, dt.month, dt.year, dt.hour, dt.minute);
    return text;
}

// "LOG_20250120_0800.TXT" -> "20/01/2025 08:00"; the name itself when it is not one.
std::string runTimeText(const std::string& file) {
    DateTime dt;
    // Reads the fixed-width stamp; a name with fewer than five fields parsed is shown unchanged.
    if (std::sscanf(file.c_str(), "LOG_%4d%2d%2d_%2d%2d", &dt.year, &dt.month, &dt.day, &dt.hour, &dt.minute) != 5)
        return file;
    return dateTimeText(dt);
}

// The first matching case wins: a failure, then nothing new, then a finished download, then one
// that did not end. Example: 5 available and 2 not updated gives "ok 3 of 5 file(s) updated, 2
// kept the old copy"; the max keeps the count at zero when notUpdated exceeds available.
std::string outcomeText(const RunLogOutcome& o) {
    if (o.failed) return "FAILED  " + o.failure;
    if (o.nothingNew) return "ok      nothing newer on the server";
    if (o.available >= 0 && o.downloadEnded) {
        const int updated = std::max(0, o.available - o.notUpdated);
        std::string text = "ok      " + std::to_string(updated) + " of " + std::to_string(o.available) + " file(s) updated";
        if (o.notUpdated > 0) text += ", " + std::to_string(o.notUpdated) + " kept the old copy";
        return text;
    }
    if (o.available >= 0) return "ended   " + std::to_string(o.available) + " file(s) available, download not finished";
    return "-       no run in this log (see the file)";
}

std::string grid(const TAgenda& agenda) {
    std::string text = "       ";
    // A label every three hours, padded to six columns so each lines up with the six half-hour
    // cells below it; the last one, 21, needs no padding.
    for (int h = 0; h < 24; h += 3) {
        char label[8];
        std::snprintf(label, sizeof label, h < 21 ? "%02d    " : "%02d", h);
        text += label;
    }
    text += "\n";
    for (int d = 0; d < 7; ++d) {
        text += "  " + std::string(kWeekdayLabels[static_cast<std::size_t>(d)]) + "  ";
        // Forty-eight cells per day, one per half hour, so cell 17 is the half hour from 08:30.
        for (int h = 0; h < 48; ++h) text += slotAllowed(agenda, d, h) ? '#' : '.';
        text += "\n";
    }
    return text;
}

}  // namespace

std::string statusReport(const StatusFacts& f) {
    std::string text = "Service folder: " + f.serviceDir + "\n";
    text += "Service unit:   ";
    if (f.unitInstalled) {
        text += "installed (" + f.unitPath + "), ";
        // An empty running means the state could not be read, not that the service is stopped.
        if (!f.running) text += "cannot tell whether it runs (systemd is not the running init here)\n";
        else text += *f.running ? "running\n" : "not running (sudo systemctl start dmDOWNLOAD_TAVO8_SV)\n";
    } else {
        text += "not installed (no " + f.unitPath + "; tavo-updater /INSTALL writes it)\n";
    }

    text += "\nWeekly schedule from " + f.tavoIniFolder +
            "TAVO.INI ([COFIG] Download_Semana, Download_Hora);\n"
            "'#' marks a half hour in which a scheduled run starts:\n";
    if (f.agenda) text += grid(*f.agenda);
    // dayOfWeek counts from 1 for Sunday, so the label index is one less.
    const std::optional<DateTime> next = f.agenda ? nextAllowedSlot(*f.agenda, f.now) : std::nullopt;
    if (next) {
        text += "Next allowed slot: " + std::string(kWeekdayLabels[static_cast<std::size_t>(dayOfWeek(*next) - 1)]) +
                " " + dateTimeText(*next) + "\n";
    } else {
        text += "Next allowed slot: none; the schedule allows no run (set Download_Semana and Download_Hora)\n";
    }

    text += "\nLast runs (" + f.tavoIniFolder + "DownloadLog/, newest first):\n";
    if (f.runs.empty()) text += "  none saved yet\n";
    for (const SavedRun& r : f.runs) text += "  " + runTimeText(r.file) + "  " + outcomeText(r.outcome) + "\n";
    return text;
}

std::vector<SavedRun> savedRuns(const std::string& logFolder, std::size_t limit) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // An error on opening or reading the folder ends the listing quietly, so a missing folder
    // gives an empty list.
    for (fs::directory_iterator it(pathOf(logFolder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = textOf(it->path().filename());
        // The stamp in the name sorts by time; other files are not run logs.
        if (name.size() == 21 && name.rfind("LOG_", 0) == 0 && name.substr(17) == ".TXT") names.push_back(name);
    }
    // Sorting the names in reverse puts the newest first because the zero-padded stamp orders by
    // time; only then is the list cut to limit.
    std::sort(names.rbegin(), names.rend());
    if (names.size() > limit) names.resize(limit);
    std::vector<SavedRun> runs;
    for (const std::string& name : names) {
        auto bytes = readFile(withTrailingSeparator(logFolder) + name);
        // An unreadable file still gets an entry, its outcome read from empty text; the files are
        // decoded as Windows-1252.
        runs.push_back({name, readRunLogOutcome(bytes ? cp1252ToUtf8(*bytes) : std::string())});
    }
    return runs;
}

}  // namespace tavo
