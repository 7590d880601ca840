#pragma once
// What each COM port of the machine's table is on the host: VARNO_COMn names a device path,
// `sim` (the built-in modem, in real time), `rfc2217://HOST:PORT` (a port on another machine,
// telnet with the COM port control option), `tcp://HOST:PORT` (raw bytes) or `none`; unset,
// the port is absent. Nothing is ever opened that nobody named. Each form has its backend, a
// row of the registry (backend_registry.h).
//
// Two steps around the machine's construction:
//   HostSerialPorts ports = HostSerialPorts::fromEnvironment();   // devices opened and locked
//   PcConfig config; ports.applyTo(config);                       // which ports the BIOS lists
//   Pc pc(clock, handles, config);
//   SerialConnections connections(pc, ports, watcher);            // plugged in; unplugged at its
//   end
//   ... run ...
//   for (const auto& line : ports.problems()) std::cerr << line << '\n';
// A named device that cannot be used leaves its port absent, and says why in problems();
// notes() says what a user should know that is no failure.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/serial/backend_registry.h"
#include "host/serial/line_hold.h"
#include "host/serial/serial_backend.h"
#include "host/serial/uucp_lock.h"
#include "platform/pc.h"
#include "sim/hayes_modem.h"

namespace varno::host {

// "VARNO_COM1": the variable that says what COMn is.
std::string portVariable(int number);

struct SerialBinding {
  const BackendForm* form = nullptr;  // none: the port is absent
  std::string address = {};           // the device path, or HOST:PORT
  bool operator==(const SerialBinding&) const = default;
};

// The binding a VARNO_COMn value asks for; nullptr is an unset variable.
SerialBinding serialBindingFrom(const char* value);

class HostSerialPorts {
 public:
  // Reads each port's VARNO_COMn and opens the devices they name.
  static HostSerialPorts fromEnvironment(const LockOptions& locks = {});
  explicit HostSerialPorts(std::array<SerialBinding, serialPortCount> bindings,
                           const LockOptions& locks = {},
                           const sim::HayesModemSettings& modemSettings = {});

  // A port is present when it has a backend: a modem, an open device, a connection.
  void applyTo(PcConfig& config) const;
  bool present(int port) const;
  const SerialBinding& binding(int port) const { return slot(port).binding; }
  SerialBackend* backend(int port) const { return slot(port).backend.get(); }
  // What the port is, as the run report names it ("sim", "tty", ...); empty when absent.
  std::string_view reportKind(int port) const;
  // Why a named port is absent, or what went wrong with its backend during the run.
  std::vector<std::string> problems() const;
  std::vector<std::string> notes() const;
  // Why a named port could not be used; empty when it could, or when nothing named it.
  const std::string& openProblem(int port) const { return slot(port).problem; }

 private:
  struct Slot {
    SerialBinding binding;
    std::unique_ptr<SerialBackend> backend;
    std::string problem;
  };
  const Slot& slot(int port) const { return slots_.at(static_cast<std::size_t>(port - 1)); }

  std::array<Slot, serialPortCount> slots_;
};

// The ports plugged into a machine: each backend attached to its UART's line. Declared after
// the Pc, so that everything is unplugged before the machine goes.
class SerialConnections {
 public:
  // With `holdAfterCommand` each line keeps DTR and RTS as the command left them until
  // release() (host/serial/line_hold.h).
  SerialConnections(Pc& pc, HostSerialPorts& ports, InputWatcher& watcher,
                    bool holdAfterCommand = false);
  ~SerialConnections();
  SerialConnections(const SerialConnections&) = delete;
  SerialConnections& operator=(const SerialConnections&) = delete;

  // The built-in modem on a port, if it has one.
  sim::HayesModem* modem(int port) const;
  // Hands every held line what its UART asked for meanwhile (DTR and RTS off at the close).
  void release(Nanoseconds at);

 private:
  Pc& pc_;
  HostSerialPorts& ports_;
  std::array<std::unique_ptr<HeldControl>, serialPortCount> held_;
};

}  // namespace varno::host
