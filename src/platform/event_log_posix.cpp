#include "platform/event_log_posix.hpp"

#include <syslog.h>

#include <cstdio>

namespace tavo {

SyslogEventLog::SyslogEventLog(std::string ident, bool alsoStderr) : ident_(std::move(ident)), stderr_(alsoStderr) {
    ::openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
}

SyslogEventLog::~SyslogEventLog() { ::closelog(); }

void SyslogEventLog::error(const std::string& message) {
    ::syslog(LOG_ERR, "%s", message.c_str());
    if (stderr_) std::fprintf(stderr, "%s: error: %s\n", ident_.c_str(), message.c_str());
}

void SyslogEventLog::info(const std::string& message) {
    ::syslog(LOG_INFO, "%s", message.c_str());
    if (stderr_) std::fprintf(stderr, "%s: %s\n", ident_.c_str(), message.c_str());
}

}  // namespace tavo
