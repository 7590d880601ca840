#pragma once
// A real run of the program: the modelled PC bound to this machine through its parts
// (host/parts/host_parts.h), called in the order both bindings share. After the run the
// process's status is worked out, what went wrong is written to standard error, the run report
// is written, and with VARNO_HOLD a line whose modem answered is held until it is let go.

#include <string>

#include "host/run/exit_status.h"
#include "host/run/run_report.h"

namespace varno::host {

struct HostRunOptions {
  std::string tail;  // the DOS command tail
  ExitStatusMode exitStatus = ExitStatusMode::dos;
  bool hold = false;
  RunReport* report = nullptr;  // none without VARNO_REPORT
};

// VARNO_HOLD: `1` holds, `0` or unset does not; throws std::invalid_argument otherwise.
bool holdFromEnvironment();

// Runs the program and returns the process's status. Throws std::exception when the run cannot
// start (a setting, a folder or a file that cannot be used).
int runOnHost(const HostRunOptions& options);

}  // namespace varno::host
