#pragma once
// Tells a service manager how the service stands, by the datagram protocol systemd documents
// for Type=notify units: one datagram of NEWLINE-separated assignments ("READY=1",
// "STATUS=...") to the AF_UNIX socket that NOTIFY_SOCKET names (a path, or an abstract name
// after '@'). Without NOTIFY_SOCKET nothing is sent. The protocol is stable and small; speaking
// it ourselves keeps libsystemd out of every run.

#include <string>
#include <string_view>

namespace varno::host {

// Sends `state` to the socket NOTIFY_SOCKET names; false when it is unset. Throws
// std::system_error when the socket cannot be reached, std::invalid_argument for a name that is
// neither a path nor an abstract name.
bool notifyServiceManager(std::string_view state);
bool notifyServiceManager(std::string_view state, const char* socketName);

// "STATUS=" and the text with line ends folded to blanks, so that it stays one assignment.
std::string serviceStatus(std::string_view text);

}  // namespace varno::host
