/*
 * Turns two environment values into bindings, opens the devices they name, and later joins the
 * resulting lines or built-in modems to the machine's UARTs. Slots and arrays count from 0 while
 * ports count from 1, so COM2 is slot 1. A failed open is kept as text in its slot and the run
 * goes on without that port. The lines belong to HostSerialPorts; SerialConnections only borrows
 * them, so the ports must outlive the connections.
 */
#include "host/serial_config.h"

#include <cstdlib>

namespace varno::host {

namespace {

constexpr std::array variableNames{"VARNO_COM1", "VARNO_COM2"};

Uart8250& uartOf(Pc& pc, int port) {
  return port == 1 ? pc.com1 : pc.com2;
}

}  // namespace

// Null and an empty value both mean absent. The words match exactly, so "SIM" becomes a device
// path.
SerialBinding serialBindingFrom(const char* value) {
  const std::string text = value ? value : "";
  if (text.empty() || text == "none") {
    return SerialBinding{};
  }
  if (text == "sim") {
    return SerialBinding{.kind = SerialBinding::Kind::builtInModem};
  }
  return SerialBinding{.kind = SerialBinding::Kind::device, .path = text};
}

HostSerialPorts HostSerialPorts::fromEnvironment(const LockOptions& locks) {
  std::array<SerialBinding, 2> bindings;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    bindings[i] = serialBindingFrom(std::getenv(variableNames[i]));
  }
  return HostSerialPorts(std::move(bindings), locks);
}

// A device that fails to open keeps its binding but has a null line, which is what makes present()
// false; the other port is still tried.
HostSerialPorts::HostSerialPorts(std::array<SerialBinding, 2> bindings, const LockOptions& locks) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    slot.binding = std::move(bindings[i]);
    if (slot.binding.kind != SerialBinding::Kind::device) {
      continue;
    }
    HostSerialOpen opened = HostSerialLine::open(slot.binding.path, locks);
    slot.line = std::move(opened.line);
    if (!slot.line) {
      slot.problem = std::string("COM") + std::to_string(i + 1) + " (" + variableNames[i] + "=" +
                     slot.binding.path + ") is not available: " + opened.problem;
    }
  }
}

bool HostSerialPorts::present(int port) const {
  const Slot& s = slot(port);
  return s.binding.kind == SerialBinding::Kind::builtInModem || s.line != nullptr;
}

// The device is the path as it was configured. A binding whose open failed gives nullopt, like an
// absent port.
std::optional<HostSerialPorts::Identity> HostSerialPorts::identity(int port) const {
  const Slot& s = slot(port);
  if (s.binding.kind == SerialBinding::Kind::builtInModem) {
    return Identity{"sim", ""};
  }
  if (s.line) {
    return Identity{std::string(s.line->kind()), s.binding.path};
  }
  return std::nullopt;
}

void HostSerialPorts::applyTo(PcConfig& config) const {
  config.com1Present = present(1);
  config.com2Present = present(2);
}

// At most one line per port. The open's reason was stored by the constructor, while a line's own
// problem is read at the call, so a call after the run also reports later failures.
std::vector<std::string> HostSerialPorts::problems() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.problem.empty()) {
      lines.push_back(s.problem);
    } else if (s.line && !s.line->problem().empty()) {
      lines.push_back(std::string("COM") + std::to_string(i + 1) + ": " + s.line->problem());
    }
  }
  return lines;
}

SerialConnections::SerialConnections(Pc& pc, HostSerialPorts& ports, InputWatcher& watcher,
                                     const sim::HayesModemSettings& modemSettings)
    : ports_(ports) {
  for (int port = 1; port <= 2; ++port) {
    Uart8250& uart = uartOf(pc, port);
    if (ports.binding(port).kind == SerialBinding::Kind::builtInModem) {
      modems_.at(static_cast<std::size_t>(port - 1)) =
          std::make_unique<sim::PluggedLine<sim::HayesModem>>(pc, uart, modemSettings);
    } else if (HostSerialLine* line = ports.line(port)) {
      // Reached only with an open line: absent ports and failed opens have a null one and are left
      // unconnected.
      line->attach(pc.scheduler, pc.clock(), uart, watcher);
    }
  }
}

// The lines outlive this object, so they are detached here while the Pc still exists; the modems
// go afterwards, as members.
SerialConnections::~SerialConnections() {
  for (int port = 1; port <= 2; ++port) {
    if (HostSerialLine* line = ports_.line(port)) {
      line->detach();
    }
  }
}

}  // namespace varno::host
