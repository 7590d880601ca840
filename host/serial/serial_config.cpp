/*
 * Turns one environment variable per port into a binding, opens a backend for each binding, and
 * plugs the backends into a machine's UARTs. HostSerialPorts owns the backends and keeps the
 * reason when one could not be opened; SerialConnections only borrows them, so the ports and the
 * machine must both outlive it. Port numbers start at 1 and array slots at 0, hence the port - 1
 * and i + 1 throughout.
 */
#include "host/serial/serial_config.h"

#include <cstdlib>
#include <string_view>

#include "host/serial/built_in_modem.h"

namespace varno::host {

namespace {

// Whether two bindings name one device, under any of its names.
bool sameDevice(const SerialBinding& a, const SerialBinding& b) {
  // Addresses are compared only within one form, and a form without a sameDevice function never
  // reports a match.
  return a.form != nullptr && a.form == b.form && a.form->sameDevice != nullptr &&
         a.form->sameDevice(a.address, b.address);
}

}  // namespace

std::string portVariable(int number) {
  return "VARNO_" + comName(number);
}

SerialBinding serialBindingFrom(const char* value) {
  // getenv gives null for an unset variable, and a string_view must not be built from null; unset
  // and empty thus both mean an absent port.
  const std::string_view text = value ? value : "";
  if (text.empty()) {
    return SerialBinding{};
  }
  const BackendForm& form = backendFormOf(text);
  if (form.open == nullptr) {
    return SerialBinding{};
  }
  return SerialBinding{.form = &form, .address = std::string(addressIn(form, text))};
}

HostSerialPorts HostSerialPorts::fromEnvironment(const LockOptions& locks) {
  std::array<SerialBinding, serialPortCount> bindings;
  for (const int port : serialPortNumbers()) {
    bindings[static_cast<std::size_t>(port - 1)] =
        serialBindingFrom(std::getenv(portVariable(port).c_str()));
  }
  return HostSerialPorts(std::move(bindings), locks);
}

HostSerialPorts::HostSerialPorts(std::array<SerialBinding, serialPortCount> bindings,
                                 const LockOptions& locks,
                                 const sim::HayesModemSettings& modemSettings) {
  const BackendOpenContext context{.locks = locks, .modemSettings = modemSettings};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    slot.binding = std::move(bindings[i]);
    if (slot.binding.form == nullptr) {
      continue;
    }
    const int number = static_cast<int>(i + 1);
    const std::string name = comName(number) + " (" + portVariable(number) + "=" +
                             settingOf(*slot.binding.form, slot.binding.address) +
                             ") is not available: ";
    // Only an earlier port that did open counts as a duplicate. If COM1 and COM3 name one device
    // and COM1 opened it, COM3 is refused here; if COM1 failed, COM3 makes its own attempt and
    // reports its own reason.
    for (std::size_t earlier = 0; earlier < i && slot.problem.empty(); ++earlier) {
      if (slots_[earlier].backend && sameDevice(slots_[earlier].binding, slot.binding)) {
        slot.problem = name + "the same device as " + comName(static_cast<int>(earlier + 1));
      }
    }
    if (!slot.problem.empty()) {
      continue;
    }
    SerialBackendOpen opened = slot.binding.form->open(slot.binding.address, context);
    slot.backend = std::move(opened.backend);
    if (!slot.backend) {
      slot.problem = name + opened.problem;
    }
  }
}

bool HostSerialPorts::present(int port) const {
  return slot(port).backend != nullptr;
}

std::string_view HostSerialPorts::reportKind(int port) const {
  const Slot& s = slot(port);
  return s.backend ? s.binding.form->reportKind(*s.backend) : std::string_view();
}

void HostSerialPorts::applyTo(PcConfig& config) const {
  for (const int port : serialPortNumbers()) {
    if (!present(port)) {
      // Ports are only ever taken out: a present one keeps the entry the config already had.
      config.serialPorts[static_cast<std::size_t>(port - 1)].reset();
    }
  }
}

std::vector<std::string> HostSerialPorts::problems() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.problem.empty()) {
      // A failed open already carries the port's name in its text; a problem from the run gets it
      // added below.
      lines.push_back(s.problem);
    } else if (s.backend && !s.backend->problem().empty()) {
      lines.push_back(comName(static_cast<int>(i + 1)) + ": " + s.backend->problem());
    }
  }
  return lines;
}

std::vector<std::string> HostSerialPorts::notes() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (const SerialBackend* backend = slots_[i].backend.get()) {
      for (const std::string& note : backend->notes()) {
        lines.push_back(comName(static_cast<int>(i + 1)) + ": " + note);
      }
    }
  }
  return lines;
}

SerialConnections::SerialConnections(Pc& pc, HostSerialPorts& ports, InputWatcher& watcher,
                                     bool holdAfterCommand)
    : pc_(pc), ports_(ports) {
  for (const int port : serialPortNumbers()) {
    SerialBackend* backend = ports.backend(port);
    if (Uart8250* uart = pc.serialPort(port); backend && uart) {
      // The backend is attached before the UART is connected to it, so it has its line by the time
      // it hears the UART's output.
      backend->attach(pc.scheduler, pc.clock(), *uart, watcher);
      auto& held = held_.at(static_cast<std::size_t>(port - 1));
      if (holdAfterCommand) {
        held = std::make_unique<HeldControl>(*backend);
      }
      // A HeldControl stands only in the path from the UART to the backend; the backend still
      // drives the UART directly.
      uart->connect(held ? static_cast<SerialLine*>(held.get()) : backend);
    }
  }
}

SerialConnections::~SerialConnections() {
  // The held changes go out first, while the backends are still attached to take them. Each UART
  // is then disconnected before its backend is detached, so no output reaches a backend without a
  // line.
  release(pc_.now());
  for (const int port : serialPortNumbers()) {
    SerialBackend* backend = ports_.backend(port);
    if (Uart8250* uart = pc_.serialPort(port); backend && uart) {
      uart->connect(nullptr);
      backend->detach();
    }
  }
}

void SerialConnections::release(Nanoseconds at) {
  for (const auto& held : held_) {
    if (held) {
      held->release(at);
    }
  }
}

sim::HayesModem* SerialConnections::modem(int port) const {
  // The cast gives null both for a port without a backend and for a backend of another kind.
  auto* modem = dynamic_cast<BuiltInModem*>(ports_.backend(port));
  return modem ? modem->modem() : nullptr;
}

}  // namespace varno::host
