/*
 * Logs through syslog under the daemon facility with the PID, and can copy each message to stderr
 * prefixed by the ident.
 */
#include <syslog.h>

#include <cstdio>

#include "platform/system_event_log.hpp"

namespace tavo {
namespace {

class SyslogEventLog final : public EventLog {
public:
    // ident_ is set before the body runs, so openlog gets the member's pointer, which lives as
    // long as the object.
    SyslogEventLog(std::string ident, bool alsoStderr) : ident_(std::move(ident)), stderr_(alsoStderr) {
        ::openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
    }
    ~SyslogEventLog() override { ::closelog(); }
    SyslogEventLog(const SyslogEventLog&) = delete;
    SyslogEventLog& operator=(const SyslogEventLog&) = delete;

    void error(const std::string& message) override {
        ::syslog(LOG_ERR, "%s", message.c_str());
        if (stderr_) std::fprintf(stderr, "%s: error: %s\n", ident_.c_str(), message.c_str());
    }
    void info(const std::string& message) override {
        ::syslog(LOG_INFO, "%s", message.c_str());
        if (stderr_) std::fprintf(stderr, "%s: %s\n", ident_.c_str(), message.c_str());
    }

private:
    std::string ident_;  // openlog keeps the pointer
    bool stderr_;
};

}  // namespace

std::unique_ptr<EventLog> systemEventLog(const std::string& ident, bool alsoStderr) {
    return std::make_unique<SyslogEventLog>(ident, alsoStderr);
}

// On POSIX the source name is the ident unchanged.
std::string eventSourceName(const std::string& ident) { return ident; }

}  // namespace tavo
