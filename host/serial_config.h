#pragma once
// What COM1 and COM2 are on the host: VARNO_COM1 and VARNO_COM2 name a device path, `sim` (the
// built-in modem, in real time) or `none`; unset, the port is absent. Nothing is ever opened
// that nobody named.
//
// Two steps around the machine's construction:
//   HostSerialPorts ports = HostSerialPorts::fromEnvironment();   // devices opened and locked
//   PcConfig config; ports.applyTo(config);                       // which ports the BIOS lists
//   Pc pc(clock, handles, config);
//   SerialConnections connections(pc, ports, watcher);            // plugged in; unplugged at its
//   end
//   ... run ...
//   for (const auto& line : ports.problems()) std::cerr << line << '\n';
// A named device that cannot be used leaves its port absent, and says why in problems().

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_serial.h"
#include "platform/pc.h"
#include "sim/hayes_modem.h"
#include "sim/plugged_line.h"

namespace varno::host {

struct SerialBinding {
  enum class Kind : std::uint8_t { absent, builtInModem, device };
  Kind kind = Kind::absent;
  std::string path = {};
  bool operator==(const SerialBinding&) const = default;
};

// The binding a VARNO_COMn value asks for; nullptr is an unset variable.
SerialBinding serialBindingFrom(const char* value);

class HostSerialPorts {
 public:
  // Reads VARNO_COM1 and VARNO_COM2 and opens the devices they name.
  static HostSerialPorts fromEnvironment(const LockOptions& locks = {});
  explicit HostSerialPorts(std::array<SerialBinding, 2> bindings, const LockOptions& locks = {});

  // COM1 and COM2 are present when they have a modem or an open device.
  void applyTo(PcConfig& config) const;
  bool present(int port) const;
  const SerialBinding& binding(int port) const { return slot(port).binding; }
  HostSerialLine* line(int port) const { return slot(port).line.get(); }
  // What a present port is, as its backend says ("sim", "pty", "tty"), and the device it
  // names (empty for the built-in modem); none for an absent port.
  struct Identity {
    std::string kind;
    std::string device;
  };
  std::optional<Identity> identity(int port) const;
  // Why a named port is absent, or what went wrong with its device during the run.
  std::vector<std::string> problems() const;

 private:
  struct Slot {
    SerialBinding binding;
    std::unique_ptr<HostSerialLine> line;
    std::string problem;
  };
  const Slot& slot(int port) const { return slots_.at(static_cast<std::size_t>(port - 1)); }

  std::array<Slot, 2> slots_;
};

// The ports plugged into a machine: built-in modems made, devices attached. Declared after the
// Pc, so that everything is unplugged before the machine goes.
class SerialConnections {
 public:
  SerialConnections(Pc& pc, HostSerialPorts& ports, InputWatcher& watcher,
                    const sim::HayesModemSettings& modemSettings = {});
  ~SerialConnections();
  SerialConnections(const SerialConnections&) = delete;
  SerialConnections& operator=(const SerialConnections&) = delete;

  // The built-in modem on a port, if it has one.
  sim::HayesModem* modem(int port) const {
    const auto& plugged = modems_.at(static_cast<std::size_t>(port - 1));
    return plugged ? &plugged->farEnd() : nullptr;
  }

 private:
  HostSerialPorts& ports_;
  std::array<std::unique_ptr<sim::PluggedLine<sim::HayesModem>>, 2> modems_;
};

}  // namespace varno::host
