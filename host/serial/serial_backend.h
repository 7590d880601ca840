#pragma once
// What a COM port is on the host: one interface for every backend (a local tty or
// pseudo-terminal, the built-in modem, a port on another machine over RFC 2217 or raw TCP).
// A backend is the far end of a UART line: it hears the UART's bytes, control outputs and line
// settings (SerialLine), and drives the line it is attached to (SerialLinePort) with received
// bytes at the line rate and the modem lines. It never knows which UART that is.
//
// attach   starts driving a line: the scheduler and clock of the machine, the line, the watcher
//          that wakes it when its descriptor has input. The owner connects the UART to it.
// detach   stops (before the machine goes)
// name     the device path or the network address, for reports; empty for the built-in modem
//          (what kind of backend it is, the registry says: backend_registry.h)
// problem  what went wrong during the run (the device or connection went away); empty if
//          nothing. notes: what a user should know that is no failure (a server that does not
//          take the COM port control option)

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/system/input_watcher.h"
#include "platform/clock.h"
#include "platform/hw/serial_line.h"
#include "platform/scheduler.h"

namespace varno::host {

class SerialBackend : public SerialLine {
 public:
  virtual void attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
                      InputWatcher& watcher) = 0;
  virtual void detach() = 0;
  virtual const std::string& name() const = 0;
  virtual const std::string& problem() const = 0;
  virtual std::vector<std::string> notes() const { return {}; }

  // While the line is held after the run (host/serial/line_hold.h): the descriptor whose input
  // or hang-up wakes the hold (-1: none); whether the modem lines must be read again now and
  // then to see them fall; and, having taken in what arrived (and dropped its bytes), why the
  // far end is gone, or nothing while it is there. The first call notes the lines as held.
  virtual int heldDescriptor() const { return -1; }
  virtual bool heldLinesNeedPolling() const { return false; }
  virtual std::optional<std::string> farEndGone() { return std::nullopt; }
};

// A backend, or why there is none.
struct SerialBackendOpen {
  std::unique_ptr<SerialBackend> backend;
  std::string problem;
};

}  // namespace varno::host
