#pragma once
// The service's event log: syslog (daemon facility) with the executable's file
// name as ident, and a copy on stderr, which systemd puts in the journal.
#include <string>

#include "base/event_log.hpp"

namespace tavo {

class SyslogEventLog final : public EventLog {
public:
    explicit SyslogEventLog(std::string ident, bool alsoStderr = true);
    ~SyslogEventLog() override;
    SyslogEventLog(const SyslogEventLog&) = delete;
    SyslogEventLog& operator=(const SyslogEventLog&) = delete;
    void error(const std::string& message) override;
    void info(const std::string& message) override;

private:
    std::string ident_;  // openlog keeps the pointer
    bool stderr_;
};

}  // namespace tavo
