#include <windows.h>

#include <cstdio>

#include "platform/system_event_log.hpp"
#include "platform/win_text.hpp"

namespace tavo {
namespace {

// Entries go to the Application log under the program's own source, which
// /INSTALL registers with the program's message table ("%1": the text as
// given). An unregistered source still logs; the viewer then only adds a
// note that the description's format is unknown.
class WindowsEventLog final : public EventLog {
public:
    WindowsEventLog(std::string ident, bool alsoStderr)
        : ident_(std::move(ident)), stderr_(alsoStderr), source_(RegisterEventSourceW(nullptr, win::wide(sourceName(ident_)).c_str())) {}
    ~WindowsEventLog() override {
        if (source_) DeregisterEventSource(source_);
    }
    WindowsEventLog(const WindowsEventLog&) = delete;
    WindowsEventLog& operator=(const WindowsEventLog&) = delete;

    void error(const std::string& message) override {
        report(EVENTLOG_ERROR_TYPE, message);
        if (stderr_) std::fprintf(stderr, "%s: error: %s\n", ident_.c_str(), message.c_str());
    }
    void info(const std::string& message) override {
        report(EVENTLOG_INFORMATION_TYPE, message);
        if (stderr_) std::fprintf(stderr, "%s: %s\n", ident_.c_str(), message.c_str());
    }

    static std::string sourceName(const std::string& ident) {
        std::string name = ident;
        if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
        return name;
    }

private:
    void report(WORD type, const std::string& message) {
        if (!source_) return;
        const std::wstring text = win::wide(message);
        const wchar_t* strings[1] = {text.c_str()};
        // Message 1 of the program's message table is "%1".
        ReportEventW(source_, type, 0, 1, nullptr, 1, 0, strings, nullptr);
    }

    std::string ident_;
    bool stderr_;
    HANDLE source_;
};

}  // namespace

std::unique_ptr<EventLog> systemEventLog(const std::string& ident, bool alsoStderr) {
    return std::make_unique<WindowsEventLog>(ident, alsoStderr);
}

std::string eventSourceName(const std::string& ident) { return WindowsEventLog::sourceName(ident); }

}  // namespace tavo
