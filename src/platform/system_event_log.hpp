#pragma once
// The system's own log for services: syslog (the journal) on Linux, the
// Application event log under a registered source on Windows.
#include <memory>
#include <string>

#include "base/event_log.hpp"

namespace tavo {

// `ident` names the program in every entry; with `alsoStderr` each entry is
// also written to standard error for a person running a command by hand.
std::unique_ptr<EventLog> systemEventLog(const std::string& ident, bool alsoStderr);

// The name the entries of `ident` carry in the system's log (on Windows the
// event source, which /INSTALL registers: the program name without ".exe").
std::string eventSourceName(const std::string& ident);

}  // namespace tavo
