#pragma once
// Where errors that escape a handler go (the system's event log). The service
// writes them to syslog and stderr; tests collect them.
#include <string>
#include <vector>

namespace tavo {

class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void error(const std::string& message) = 0;
    virtual void info(const std::string& message) = 0;
};

// Keeps every entry in memory; for tests and for operator commands that print
// a summary at the end.
class MemoryEventLog : public EventLog {
public:
    void error(const std::string& message) override { errors.push_back(message); }
    void info(const std::string& message) override { infos.push_back(message); }
    std::vector<std::string> errors;
    std::vector<std::string> infos;
};

}  // namespace tavo
