#pragma once
// Who and where the running program is, for the database session log: the
// machine's name, the address its name resolves to, and the user the process
// runs as. Each answer is empty when the system cannot give it; none throws.
#include <string>

namespace tavo {

// The machine's host name as the system reports it.
std::string hostName();

// The last IPv4 address (dotted form) that a look-up of the host name gives,
// in the order the resolver returns them.
std::string lastIPv4Address(const std::string& host);

// The name of the user the process runs as (its effective user).
std::string processUserName();

}  // namespace tavo
