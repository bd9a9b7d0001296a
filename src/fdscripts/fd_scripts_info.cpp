// Server and database information, and the maintenance services.
#include <utility>

#include "base/files.hpp"
#include "base/text.hpp"
#include "fdscripts/fd_scripts.hpp"
#include "platform/system.hpp"

namespace tavo {

namespace {

// Turns server and database facts into the description fields of a TGetParams, builds the
// monitoring query that lists other connected programs, and runs validate, sweep, backup and
// restore through the Firebird service manager. getVrsFD and getVrsDB clear their fields first,
// ask the server, then map the raw version or ODS text through the two lookup tables below into a
// description and a short code. Each maintenance entry point clears its error text and stores its
// progress target in a member. It then hands that member to runMaintenance, which opens the
// service manager, forwards each server line through progressLine and appends any failure to the
// error text.
struct VersionRow {
    const char* name;
    const char* sigla;
    const char* client;
};
// Searched in order by fillServerVersionFacts; the first row whose name occurs anywhere in the
// server's version text wins. The third column is the client library version that server needs;
// empty means none is recorded. For the last row this value is replaced by the server's own number
// when one is found.
constexpr VersionRow kServerRows[] = {
    {"FireBird 1.0", "FB10", ""}, {"FireBird 1.5", "FB15", ""}, {"FireBird 2.0", "FB20", ""},
    {"FireBird 2.1", "FB21", ""}, {"FireBird 2.5", "FB25", "2.5.9.27139"}, {"FireBird 3.0", "FB30", ""},
    {"FireBird 4.0", "FB40", ""}, {"FireBird 5.0", "FB50", "5.0.0.0"},
};

// One on-disk structure version, written as "major.minor", with the server description and short
// code it maps to.
struct OdsRow {
    const char* ods;
    const char* name;
    const char* sigla;
};
// Matched exactly, as text, by fillOdsFacts: "13.1" finds the last row, but "13.10" or " 13.1"
// would not, so callers pass the trimmed major and minor joined by a dot.
constexpr OdsRow kOdsRows[] = {
    {"10.0", "FireBird 1.0", "FB10"}, {"10.1", "FireBird 1.5", "FB15"}, {"11.0", "FireBird 2.0", "FB20"},
    {"11.1", "FireBird 2.1", "FB21"}, {"11.2", "FireBird 2.5", "FB25"}, {"12.0", "FireBird 3.0", "FB30"},
    {"13.0", "FireBird 4.0", "FB40"}, {"13.1", "FireBird 5.0", "FB50"},
};

}  // namespace

// Stores the raw version text, then derives the description, code and required client version from
// the first table row whose name occurs in it, ignoring ASCII case. The three derived fields are
// cleared first, so a text that matches no row leaves no values from an earlier call.
void fillServerVersionFacts(TGetParams& p, const std::string& serverVersion) {
    p.GetFD = serverVersion;
    p.GetDescFD.clear();
    p.GetSiglaFD.clear();
    p.GetVrsFBClientRequired.clear();
    for (const auto& row : kServerRows) {
        if (findIgnoreCaseAscii(serverVersion, row.name) == std::string::npos) continue;
        p.GetDescFD = row.name;
        p.GetSiglaFD = row.sigla;
        p.GetVrsFBClientRequired = row.client;
        // For the newest row the required client version is taken from the server text itself.
        // Example: "LI-V5.0.1.1469 Firebird 5.0" has its first "5." at "5.0.1.1469", and the blank
        // after it ends the number, so the required version becomes "5.0.1.1469". If the text has
        // no "5." the table value stays.
        if (std::string(row.sigla) == "FB50") {
            // The server's own version number: from its first "5." to the next blank.
            auto from = serverVersion.find("5.");
            if (from != std::string::npos) {
                auto blank = serverVersion.find(' ', from);
                // With no blank after the number, npos as the count takes the rest of the text;
                // otherwise the count is the distance from the "5." to the blank.
                p.GetVrsFBClientRequired = serverVersion.substr(from, blank == std::string::npos ? blank : blank - from);
            }
        }
        return;
    }
    // No row matched: description and code fall back to the ODS text currently stored in the
    // params, which stays empty until fillOdsFacts has stored one.
    p.GetDescFD = p.GetODS;
    p.GetSiglaFD = p.GetODS;
}

// Looks the ODS text up in kOdsRows. An unknown version still gets a description built from the
// text: "14.0" gives the description "FireBird OSD 14.0" and the code "14.0".
void fillOdsFacts(TGetParams& p, const std::string& ods) {
    p.GetODS = ods;
    for (const auto& row : kOdsRows) {
        if (ods == row.ods) {
            p.GetDescODS = row.name;
            p.GetSiglaODS = row.sigla;
            return;
        }
    }
    p.GetDescODS = "FireBird OSD " + ods;
    p.GetSiglaODS = ods;
}

std::string consultaProcessosConectados(const std::string& ownName) {
    // The own name is a file name: its "_" and "%" are letters there, not
    // LIKE wildcards (test programs and tools are often named with "_").
    std::string pattern;
    // Quotes are doubled first so the name is a valid SQL literal. Then backslash, % and _ each
    // get a backslash in front, matching the ESCAPE '\' clause; the backslash itself is escaped so
    // it stays a plain character.
    for (char c : replaceAll(ownName, "'", "''")) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    // ORDER BY 2, 1 sorts by process, then by IP. FIRST 20 caps the list, and
    // getListaProcessosConectados treats exactly 20 rows as a sign that more may exist.
    return std::string(
               "SELECT FIRST 20 DISTINCT TRIM(SUBSTRING(COALESCE(A.MON$REMOTE_ADDRESS, '') FROM 1 FOR POSITION('/', "
               "(COALESCE(A.MON$REMOTE_ADDRESS, '') || '/')))) AS IP, COALESCE(A.MON$REMOTE_PROCESS, '') AS PROCESSO "
               "FROM MON$ATTACHMENTS A WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
               // The server's own workers (garbage collector, cache writer)
               // are attachments without address or process: not programs,
               // and they must not take places of the first 20.
               "AND (COALESCE(A.MON$REMOTE_ADDRESS, '') <> '' OR COALESCE(A.MON$REMOTE_PROCESS, '') <> '') "
               "AND (NOT ((TRIM(SUBSTRING("
               "COALESCE(A.MON$REMOTE_ADDRESS, '') FROM 1 FOR POSITION('/', (COALESCE(A.MON$REMOTE_ADDRESS, '') || "
               "'/')))) =            (SELECT FIRST 1 TRIM(SUBSTRING(COALESCE(X.MON$REMOTE_ADDRESS, '') FROM 1 FOR "
               "POSITION('/', (COALESCE(X.MON$REMOTE_ADDRESS, '') || '/'))))             FROM MON$ATTACHMENTS X     "
               "        WHERE X.MON$ATTACHMENT_ID = CURRENT_CONNECTION))           AND           ") +
           "((UPPER(A.MON$REMOTE_PROCESS) LIKE UPPER('%TAVO8.EXE%')) OR (UPPER(A.MON$REMOTE_PROCESS) LIKE "
           "UPPER('%RODALOTE.EXE%')) OR (UPPER(A.MON$REMOTE_PROCESS) LIKE UPPER('%" +
           pattern + "%') ESCAPE '\\'))" + ")) " + "ORDER BY 2, 1";
}

// getVrsFD, getCaminhoFD and runMaintenance all get the client library through the session, so a
// load failure comes back as the same error from each of them.
Expected<std::shared_ptr<fb::Client>> TFDScripts::client() { return session_.client(); }

// Clears the server fields before anything else, so a failed call leaves them empty instead of
// describing an earlier server. On success it returns the raw version text.
Expected<std::string> TFDScripts::getVrsFD() {
    _getParams.GetFD.clear();
    _getParams.GetDescFD.clear();
    _getParams.GetSiglaFD.clear();
    _getParams.GetVrsFBClientRequired.clear();
    auto c = client();
    if (!c) return unexpected(c.error());
    // Logs in with the connection's own host and credentials from info_, unlike getCaminhoFD,
    // which uses the configured default user.
    auto version = fb::ServiceManager(*c, {info_.host, info_.userName, info_.password}).serverVersion();
    if (!version) return unexpected(version.error());
    fillServerVersionFacts(_getParams, *version);
    return _getParams.GetFD;
}

// Clears the five ODS and page-size fields, reads ODS major, ODS minor and page size from
// MON$DATABASE, and returns the ODS description.
Expected<std::string> TFDScripts::getVrsDB() {
    for (auto* f : {&_getParams.GetODS, &_getParams.GetDescODS, &_getParams.GetSiglaODS, &_getParams.GetPageSize,
                    &_getParams.GetDescPageSize}) {
        f->clear();
    }
    // The connection test must pass before the session connection is asked for.
    if (auto t = testCnx(true); !t) return unexpected(t.error());
    auto conn = session_.connection();
    if (!conn) return unexpected(conn.error());
    auto r = (*conn)->query("SELECT I.MON$ODS_MAJOR AS ODS_MAJOR, I.MON$ODS_MINOR AS ODS_MINOR, I.MON$PAGE_SIZE AS "
                            "PAGE_SIZE FROM MON$DATABASE I");
    // A second, broader query is tried before the code concludes that the monitoring tables are
    // missing.
    if (!r) r = (*conn)->query("SELECT * FROM MON$DATABASE");
    if (!r) {
        // A server without monitoring tables.
        fillOdsFacts(_getParams, "10.1");
        _getParams.GetPageSize = "4096";
        _getParams.GetDescPageSize = "Pag. 4096";
        return _getParams.GetDescODS;
    }
    // An empty result leaves every field cleared and returns an empty description.
    if (!r->empty()) {
        // Reads one column of the first row by name and trims it; a missing column becomes an
        // error naming that column.
        auto col = [&](const char* name) -> Expected<std::string> {
            int i = r->columnIndex(name);
            if (i < 0) return unexpected(std::string("Field '") + name + "' not found");
            return trim(r->rows.front()[static_cast<std::size_t>(i)].asText());
        };
        auto major = col("ODS_MAJOR"), minor = col("ODS_MINOR"), page = col("PAGE_SIZE");
        if (!major) return unexpected(major.error());
        if (!minor) return unexpected(minor.error());
        if (!page) return unexpected(page.error());
        _getParams.GetPageSize = *page;
        // The page description is set only when a size came back, so an empty size leaves the
        // description empty too.
        if (!page->empty()) _getParams.GetDescPageSize = "Pag. " + *page;
        // Example: major "12" and minor "0" give "12.0", which maps to "FireBird 3.0" and "FB30".
        fillOdsFacts(_getParams, *major + "." + *minor);
    }
    return _getParams.GetDescODS;
}

// Asks the service manager for the server's install path, logging in with the configured default
// user name and password (trimmed) instead of the session's login.
Expected<std::string> TFDScripts::getCaminhoFD() {
    auto c = client();
    if (!c) return unexpected(c.error());
    return fb::ServiceManager(*c, {info_.host, trim(_paramsConfig.Default_User_Name), trim(_paramsConfig.Default_Password)})
        .installPath();
}

// Returns one "IP process" entry for each other connected program, each ended by a carriage
// return, with "..." appended when the query hit its 20-row cap.
Expected<std::string> TFDScripts::getListaProcessosConectados() {
    if (auto t = testCnx(true); !t) return unexpected(t.error());
    // The own name is the executable's file name in lower case with its extension removed:
    // "/opt/bin/Tool.Run.exe" becomes "tool.run.exe", and removing ".exe" leaves "tool.run".
    std::string own = lowerAscii(extractFileName(executablePath()));
    auto dot = own.rfind('.');
    if (dot != std::string::npos) own = replaceAll(own, own.substr(dot), "");
    own = trim(own);
    auto conn = session_.connection();
    if (!conn) return unexpected(conn.error());
    auto r = (*conn)->query(consultaProcessosConectados(own));
    if (!r) return unexpected(r.error());
    std::string out;
    const int ip = r->columnIndex("IP"), proc = r->columnIndex("PROCESSO");
    for (const auto& row : r->rows) {
        // The inner trims drop each column's padding; the outer trim removes the joining space
        // when either column is empty.
        out += trim(trim(row[static_cast<std::size_t>(ip)].asText()) + " " +
                    trim(row[static_cast<std::size_t>(proc)].asText())) +
               "\r";
    }
    // Exactly 20 rows means the FIRST 20 cap may have cut the list short.
    if (r->rows.size() == 20) out += "...";
    return out;
}

// ---------------------------------------------------------------------------

void TFDScripts::appendTo(std::string& property, const std::string& message) {
    // Blank messages are dropped. A carriage return goes before a new message only when the
    // property already holds text, so the property reads as one message per line.
    if (trim(message).empty()) return;
    if (!trim(property).empty()) property += '\r';
    property += message;
}

// Adds the trimmed line to the family's line list, but only when a list is set. Unless user names
// may be shown, each occurrence of the configured user name and of the default user name is
// replaced by asterisks; an empty name is skipped.
void TFDScripts::progressLine(const Progress& family, const std::string& raw) const {
    if (!family.lines || trim(raw).empty()) return;
    std::string line = trim(raw);
    if (!family.showUserNames) {
        for (const std::string& name : {trim(_paramsConfig.User_Name), trim(_paramsConfig.Default_User_Name)}) {
            if (!name.empty()) line = replaceAll(line, name, "*****");
        }
    }
    family.lines->push_back(line);
}

// Shared body of the four maintenance calls. It loads the client and opens a service manager with
// the maintenance_ credentials. It then runs op with a callback that passes each server line to
// progressLine. On any failure it appends the message to errorProperty and returns the same error.
Expected<bool> TFDScripts::runMaintenance(
    Progress& family, std::string& errorProperty,
    const std::function<Expected<void>(const fb::ServiceManager&, const fb::ServiceLine&)>& op) {
    auto c = client();
    if (!c) {
        appendTo(errorProperty, c.error().message);
        return unexpected(c.error());
    }
    fb::ServiceManager manager(*c, {maintenance_.host, maintenance_.userName, maintenance_.password});
    auto r = op(manager, [&](const std::string& line) { progressLine(family, line); });
    if (!r) {
        appendTo(errorProperty, r.error().message);
        return unexpected(r.error());
    }
    // After success the family's list pointer is cleared, so later lines for this family are
    // ignored until the next call sets it again. After a failure it stays set.
    family.lines = nullptr;
    return true;
}

Expected<bool> TFDScripts::execAnalyze(bool showUserNameMsgProgress, std::vector<std::string>* vMemoLines) {
    FErrorValidateExec.clear();
    // Validation and sweep share validate_ and FErrorValidateExec, so each call replaces the
    // other's progress target and error text.
    validate_ = {showUserNameMsgProgress, vMemoLines};
    return runMaintenance(validate_, FErrorValidateExec, [&](const fb::ServiceManager& m, const fb::ServiceLine& l) {
        return m.validate(maintenance_.database, l);
    });
}

// Same flow as execAnalyze, but the service runs a sweep instead of a validation.
Expected<bool> TFDScripts::execSweep(bool showUserNameMsgProgress, std::vector<std::string>* vMemoLines) {
    FErrorValidateExec.clear();
    validate_ = {showUserNameMsgProgress, vMemoLines};
    return runMaintenance(validate_, FErrorValidateExec, [&](const fb::ServiceManager& m, const fb::ServiceLine& l) {
        return m.sweep(maintenance_.database, l);
    });
}

Expected<bool> TFDScripts::execBackup(const std::string& pathBackupFile, bool showUserNameMsgProgress,
                                      std::vector<std::string>* vMemoLines) {
    FErrorBackupExec.clear();
    const std::string file = trim(pathBackupFile);
    // A blank path returns false without contacting the server; the error text has already been
    // cleared.
    if (file.empty()) return false;
    backup_ = {showUserNameMsgProgress, vMemoLines};
    return runMaintenance(backup_, FErrorBackupExec, [&](const fb::ServiceManager& m, const fb::ServiceLine& l) {
        return m.backup(maintenance_.database, file, true, l);
    });
}

Expected<bool> TFDScripts::execRestore(const std::string& pathBackupFile, bool showUserNameMsgProgress,
                                       std::vector<std::string>* vMemoLines) {
    FErrorRestoreExec.clear();
    const std::string file = trim(pathBackupFile);
    if (file.empty()) return false;
    // Progress goes to restoreProgress_, which is kept apart from the restore_ settings read just
    // below.
    restoreProgress_ = {showUserNameMsgProgress, vMemoLines};
    fb::RestoreOptions options;
    options.replace = restore_.replaceExisting;
    options.useAllSpace = restore_.useAllSpace;
    options.pageSize = restore_.pageSize;
    return runMaintenance(restoreProgress_, FErrorRestoreExec,
                          [&](const fb::ServiceManager& m, const fb::ServiceLine& l) {
                              // The order is the reverse of backup: the backup file comes first,
                              // then the target database.
                              return m.restore(file, maintenance_.database, options, true, l);
                          });
}

}  // namespace tavo
