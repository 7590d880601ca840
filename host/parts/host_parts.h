#pragma once
// The parts of a real run, one per endpoint of the modelled PC on this machine: the serial
// connections, the drives, the printer, the speaker, the trace, the keyboard, the screen and the
// run report, each a MachinePart (platform/machine_part.h) as the scenario runner's extensions
// are. `HostParts` makes them in the order the run needs: the serial devices are opened and
// locked and the speaker and trace files made before the terminal is taken, and each part is
// prepared in list order, as `list()` gives them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files/standard_handles.h"
#include "host/run/run_report.h"
#include "host/serial/serial_config.h"
#include "host/system/clock.h"
#include "host/terminal/renderer.h"
#include "host/terminal/session.h"
#include "platform/machine_part.h"

namespace varno::host {

// What a real run reports: the run report's record, and what goes to standard error at the end.
struct HostRunRecord {
  RunRecord record;
  std::vector<std::string> problems;
};

using HostPart = MachinePart<HostRunRecord>;

// What every part may use, made before them: the clock and the standard handles, and then the
// terminal.
struct HostMachine {
  HostMachine();
  ~HostMachine();
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  // Takes the terminal for the screen (when the output is one that addresses cells).
  void takeTerminal();
  // Gives the terminal back (its modes and cursor) before the run's end, as a held line needs.
  void releaseTerminal();

  HostClock clock;
  ClockWatcher<HostClock> watcher{clock};
  HostHandles handles;
  std::optional<TerminalSession> session;
  // Redirected output gets the screen bytes through DOS; only a terminal is drawn on.
  std::optional<TerminalRenderer> renderer;
};

class SerialPart;

class HostParts {
 public:
  // `report` (may be null) is armed for signals in its turn; `holdAfterCommand` keeps each
  // line as the command left it until the serial part's release.
  HostParts(HostMachine& machine, RunReport* report, bool holdAfterCommand);
  ~HostParts();
  HostParts(const HostParts&) = delete;
  HostParts& operator=(const HostParts&) = delete;

  const std::vector<HostPart*>& list() const { return list_; }
  HostSerialPorts& serialPorts();
  SerialConnections* serialConnections();

 private:
  std::vector<std::unique_ptr<HostPart>> owned_;
  std::vector<HostPart*> list_;
  SerialPart* serial_ = nullptr;
};

}  // namespace varno::host
