/*
 * Registers the program as a Windows service with the service control manager, sets its
 * restart-on-failure action and makes it an event source of the Application log, and runs it under
 * the manager's dispatcher. The "unit folder" here is the registry path of the Services key, so
 * unitFilePath yields a key path string rather than a file. runAsService hands the body to the
 * dispatcher, whose serviceMain reports start, runs the body, and reports the stop with the body's
 * exit code. Stop controls and console events both go through requestStop, which forwards to the
 * loop StopSignals registered or keeps the stop until one is registered. gService is shared by the
 * dispatcher thread, the control handler and the checkpoint thread.
 */
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/files.hpp"
#include "platform/service_host.hpp"
#include "platform/system_event_log.hpp"
#include "platform/win_text.hpp"

namespace tavo {

namespace {

constexpr const char* kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services";
// The trailing backslash lets the source name be appended directly.
constexpr const wchar_t* kEventLogKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Service handles closed on every path.
struct ScHandle {
    SC_HANDLE h = nullptr;
    explicit ScHandle(SC_HANDLE handle) : h(handle) {}
    ~ScHandle() {
        if (h) CloseServiceHandle(h);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    explicit operator bool() const { return h != nullptr; }
};

// Must run right after the failing call, before anything else can change the last error;
// installService builds its message before CloseServiceHandle for this reason.
std::string failure(const std::string& what) { return what + ": " + win::windowsErrorText(GetLastError()); }

// Stop requests reach the event loop from the dispatcher's thread (service
// control) or from the console's handler thread (Ctrl+C, closing the window).
std::mutex gStopMutex;
EventLoop* gStopLoop = nullptr;
bool gStopEarly = false;  // a stop that came before the loop was there

// Under the mutex, a stop that arrives while StopSignals sets or clears the loop is either
// forwarded or kept in gStopEarly, never dropped.
void requestStop() {
    std::lock_guard lock(gStopMutex);
    if (gStopLoop)
        gStopLoop->requestStop();
    else
        gStopEarly = true;
}

// Returning TRUE marks these events as handled; FALSE passes any other event on to the next
// handler.
BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            requestStop();
            return TRUE;
        default:
            return FALSE;
    }
}

// The state reported to the service control manager.
struct ServiceState {
    std::wstring keyName;
    // Points at runAsService's argument, which stays alive because runAsService does not return
    // until the dispatcher does.
    const std::function<int()>* body = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    SERVICE_STATUS status{};
    std::mutex mutex;
    // Set by the first stop or shutdown control, so a second control starts no second checkpoint
    // thread.
    std::atomic<bool> stopping{false};
    std::thread checkpoints;
    // A manual-reset event, so once set it stays set and every later wait on it returns at once.
    HANDLE stopped = nullptr;  // set when the service's work has ended
    int exitCode = 0;
};
ServiceState gService;

// Called from the dispatcher thread, the control handler and the checkpoint thread, hence the
// mutex. Pending states raise the checkpoint and RUNNING or STOPPED reset it: START_PENDING gives
// 1, then RUNNING gives 0, and stop pings give 1, 2, 3. Stop and shutdown are accepted only while
// running.
void report(DWORD state, DWORD waitHintMs = 0) {
    std::lock_guard lock(gService.mutex);
    SERVICE_STATUS& s = gService.status;
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWaitHint = waitHintMs;
    s.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : s.dwCheckPoint + 1;
    // A body returning 3, for example, is reported as ERROR_SERVICE_SPECIFIC_ERROR with
    // service-specific code 3.
    if (state == SERVICE_STOPPED && gService.exitCode != 0) {
        s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        s.dwServiceSpecificExitCode = static_cast<DWORD>(gService.exitCode);
    }
    SetServiceStatus(gService.statusHandle, &s);
}

DWORD WINAPI onServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            if (!gService.stopping.exchange(true)) {
                report(SERVICE_STOP_PENDING, 30000);
                // A run in progress finishes before the service ends, which can
                // take minutes: keep telling the manager that it is moving.
                gService.checkpoints = std::thread([] {
                    // Wakes every 10 s and resends STOP_PENDING with a 30 s hint, so the
                    // checkpoint rises well within each hint until the body ends.
                    while (WaitForSingleObject(gService.stopped, 10000) == WAIT_TIMEOUT)
                        report(SERVICE_STOP_PENDING, 30000);
                });
                // When no loop is registered yet, requestStop records an early stop instead.
                requestStop();
            }
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    // Created before the handler is registered, so a stop control always has an event to wait on.
    gService.stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gService.statusHandle = RegisterServiceCtrlHandlerExW(gService.keyName.c_str(), onServiceControl, nullptr);
    if (!gService.statusHandle) return;
    // The service is reported running at once; the body does its own startup while already
    // running.
    report(SERVICE_START_PENDING, 30000);
    report(SERVICE_RUNNING);
    // An exception leaving the body becomes exit code 1, so the stop is still reported.
    try {
        gService.exitCode = (*gService.body)();
    } catch (...) {
        gService.exitCode = 1;
    }
    // Signalling and joining before the final report keeps the checkpoint thread from sending
    // STOP_PENDING after STOPPED.
    SetEvent(gService.stopped);
    if (gService.checkpoints.joinable()) gService.checkpoints.join();
    report(SERVICE_STOPPED);
}

// Registers the program as an event source of the Application log, with its
// own message table, so the viewer shows the texts as written.
void registerEventSource(const std::string& executable) {
    const std::wstring key = kEventLogKey + win::wide(eventSourceName(extractFileName(executable)));
    HKEY h = nullptr;
    // A registry failure is skipped silently; installation still succeeds.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring file = win::wide(executable);
    // The size is in bytes and includes the terminating null.
    RegSetValueExW(h, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    RegSetValueExW(h, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    RegCloseKey(h);
}

void unregisterEventSource(const std::string& executable) {
    const std::wstring key = kEventLogKey + win::wide(eventSourceName(extractFileName(executable)));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

// The executable a registered service runs, from its command line.
std::string registeredExecutable(SC_HANDLE service) {
    DWORD needed = 0;
    // The first call, with no buffer, only learns the size; needed stays 0 when the query fails
    // for another reason.
    QueryServiceConfigW(service, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::string buffer(needed, '\0');
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service, config, needed, &needed) || !config->lpBinaryPathName) return {};
    std::wstring line = config->lpBinaryPathName;
    // A quoted command runs to the closing quote, an unquoted one to the first blank:
    // "\"C:\\Program Files\\t.exe\" /x" gives C:\Program Files\t.exe, and "C:\\t.exe /x" gives
    // C:\t.exe.
    if (!line.empty() && line[0] == L'"') {
        const auto end = line.find(L'"', 1);
        return win::utf8(line.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1));
    }
    return win::utf8(line.substr(0, line.find(L' ')));
}

bool waitUntilStopped(SC_HANDLE service, DWORD limitMs) {
    SERVICE_STATUS status{};
    // Polls every 250 ms; with a 60000 ms limit it stops after about 240 sleeps, and a failed
    // query also returns false.
    for (DWORD waited = 0; QueryServiceStatus(service, &status); waited += 250) {
        if (status.dwCurrentState == SERVICE_STOPPED) return true;
        if (waited >= limitMs) return false;
        Sleep(250);
    }
    return false;
}

}  // namespace

UnitLocation unitLocation() { return {kServicesKey, true}; }

std::string unitFilePath(const std::string& keyName, const UnitLocation& where) {
    // For keyName "tavo" this gives HKLM\SYSTEM\CurrentControlSet\Services\tavo.
    return withTrailingSeparator(where.folder, '\\') + keyName;
}

std::string findUnitFile(const std::string& keyName, const UnitLocation& where) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return {};
    ScHandle service(OpenServiceW(manager.h, win::wide(keyName).c_str(), SERVICE_QUERY_CONFIG));
    // The registry path is returned whenever the service can be opened.
    return service ? unitFilePath(keyName, where) : std::string();
}

std::optional<bool> serviceIsActive(const std::string& keyName) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return std::nullopt;
    ScHandle service(OpenServiceW(manager.h, win::wide(keyName).c_str(), SERVICE_QUERY_STATUS));
    if (!service) return std::nullopt;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.h, &status)) return std::nullopt;
    // Start and stop pending states count as active too.
    return status.dwCurrentState != SERVICE_STOPPED;
}

// The command-line rules of CommandLineToArgvW: quotes around words with
// blanks; backslashes doubled only before a quote.
std::string quoteServiceWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled and one more escapes the quote, so \" becomes
            // \\\".
            if (c == '"') q.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        q += c;
    }
    q.append(backslashes, '\\');
    return q + "\"";
}

Expected<std::string> installService(const ServiceRegistration& reg, const UnitLocation& where) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT));
    if (!manager) return unexpected(failure("Cannot open the service control manager (run as an administrator)"));
    std::string command = quoteServiceWord(reg.executable);
    if (!reg.extraArgs.empty()) command += " " + reg.extraArgs;
    const std::wstring key = win::wide(reg.keyName), display = win::wide(reg.displayName), line = win::wide(command);
    SC_HANDLE created = CreateServiceW(manager.h, key.c_str(), display.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, line.c_str(), nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    // An existing service is opened and its type, start mode, command line and display name are
    // overwritten.
    if (!created && GetLastError() == ERROR_SERVICE_EXISTS) {
        // Installing again replaces the registration, as on Linux.
        created = OpenServiceW(manager.h, key.c_str(), SERVICE_ALL_ACCESS);
        if (created && !ChangeServiceConfigW(created, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                             line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, display.c_str())) {
            const std::string why = failure("Cannot update the service \"" + reg.keyName + "\"");
            CloseServiceHandle(created);
            return unexpected(why);
        }
    }
    if (!created) return unexpected(failure("Cannot create the service \"" + reg.keyName + "\""));
    ScHandle service(created);
    // After a crash the manager starts it again after 30 seconds, as systemd does.
    SC_ACTION restart[1] = {{SC_ACTION_RESTART, 30000}};
    SERVICE_FAILURE_ACTIONSW actions{};
    // The failure count resets after a day (86400 s); the result of the call is not checked.
    actions.dwResetPeriod = 86400;
    actions.cActions = 1;
    actions.lpsaActions = restart;
    ChangeServiceConfig2W(service.h, SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
    registerEventSource(reg.executable);
    return unitFilePath(reg.keyName, where);
}

Expected<void> uninstallService(const std::string& keyName, const UnitLocation& /*where*/) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return unexpected(failure("Cannot open the service control manager (run as an administrator)"));
    // Each of these rights is needed by a later step: stop, status, configuration and deletion.
    ScHandle service(OpenServiceW(manager.h, win::wide(keyName).c_str(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    if (!service) {
        // A service that does not exist counts as removed.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return {};
        return unexpected(failure("Cannot open the service \"" + keyName + "\""));
    }
    // Read before deletion, so the event source that goes with that executable can still be
    // removed.
    const std::string executable = registeredExecutable(service.h);
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service.h, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        // A run in progress finishes first; the removal waits for it a while.
        ControlService(service.h, SERVICE_CONTROL_STOP, &status);
        // The wait result is ignored; deletion goes ahead, and the manager removes a still-running
        // service once it stops.
        waitUntilStopped(service.h, 60000);
    }
    // A service already marked for deletion counts as removed.
    if (!DeleteService(service.h) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return unexpected(failure("Cannot remove the service \"" + keyName + "\""));
    if (!executable.empty()) unregisterEventSource(executable);
    return {};
}

int runAsService(const std::string& keyName, const std::function<int()>& body) {
    gService.keyName = win::wide(keyName);
    gService.body = &body;
    // The table points into gService.keyName; the dispatcher call blocks until the service has
    // stopped.
    SERVICE_TABLE_ENTRYW table[] = {{gService.keyName.data(), serviceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table)) return gService.exitCode;
    // Not started by the service control manager: a person runs it in a console.
    if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return body();
    return 1;
}

StopSignals::StopSignals(EventLoop& loop) {
    std::lock_guard lock(gStopMutex);
    gStopLoop = &loop;
    // A stop that arrived before any loop existed is delivered now.
    if (gStopEarly) loop.requestStop();
    gStopEarly = false;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    // The handler is removed before the loop is cleared; a stop arriving in between is kept as an
    // early stop.
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    std::lock_guard lock(gStopMutex);
    gStopLoop = nullptr;
}

}  // namespace tavo
