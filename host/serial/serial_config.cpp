#include "host/serial/serial_config.h"

#include <cstdlib>
#include <string_view>

#include "host/serial/built_in_modem.h"
#include "host/serial/network_line.h"
#include "host/serial/tcp_socket.h"

namespace varno::host {

namespace {

constexpr std::array<const char*, serialPortCount> variableNames{"VARNO_COM1", "VARNO_COM2"};

// The network forms of a setting: a scheme and HOST:PORT.
struct NetworkForm {
  std::string_view scheme;
  SerialBinding::Kind kind;
};
constexpr std::array networkForms{NetworkForm{"rfc2217://", SerialBinding::Kind::rfc2217},
                                  NetworkForm{"tcp://", SerialBinding::Kind::tcp}};

SerialBackendOpen openBackend(const SerialBinding& binding, const LockOptions& locks,
                              const sim::HayesModemSettings& modemSettings) {
  switch (binding.kind) {
    case SerialBinding::Kind::absent:
      return {};
    case SerialBinding::Kind::builtInModem:
      return {std::make_unique<BuiltInModem>(modemSettings), {}};
    case SerialBinding::Kind::device: {
      HostSerialOpen opened = TtyLine::open(binding.path, locks);
      return {std::move(opened.line), opened.problem};
    }
    case SerialBinding::Kind::rfc2217:
    case SerialBinding::Kind::tcp: {
      const std::optional<TcpEndpoint> endpoint = parseEndpoint(binding.path);
      if (!endpoint) {
        return {nullptr, binding.path + ": not a HOST:PORT address"};
      }
      return NetworkLine::open(binding.kind == SerialBinding::Kind::rfc2217
                                   ? SerialBackendKind::rfc2217
                                   : SerialBackendKind::tcp,
                               *endpoint);
    }
  }
  return {};
}

// The setting a binding was read from.
std::string settingText(const SerialBinding& binding) {
  for (const NetworkForm& form : networkForms) {
    if (form.kind == binding.kind) {
      return std::string(form.scheme) + binding.path;
    }
  }
  return binding.kind == SerialBinding::Kind::builtInModem ? "sim" : binding.path;
}

std::string portName(std::size_t index) {
  return "COM" + std::to_string(index + 1);
}

}  // namespace

SerialBinding serialBindingFrom(const char* value) {
  const std::string text = value ? value : "";
  if (text.empty() || text == "none") {
    return SerialBinding{};
  }
  if (text == "sim") {
    return SerialBinding{.kind = SerialBinding::Kind::builtInModem};
  }
  for (const NetworkForm& form : networkForms) {
    if (text.starts_with(form.scheme)) {
      return SerialBinding{.kind = form.kind, .path = text.substr(form.scheme.size())};
    }
  }
  return SerialBinding{.kind = SerialBinding::Kind::device, .path = text};
}

HostSerialPorts HostSerialPorts::fromEnvironment(const LockOptions& locks) {
  std::array<SerialBinding, serialPortCount> bindings;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    bindings[i] = serialBindingFrom(std::getenv(variableNames[i]));
  }
  return HostSerialPorts(std::move(bindings), locks);
}

HostSerialPorts::HostSerialPorts(std::array<SerialBinding, serialPortCount> bindings,
                                 const LockOptions& locks,
                                 const sim::HayesModemSettings& modemSettings) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    slot.binding = std::move(bindings[i]);
    const std::string name = portName(i) + " (" + variableNames[i] + "=" +
                             settingText(slot.binding) + ") is not available: ";
    const Slot& first = slots_[0];
    if (i > 0 && first.backend && first.binding.kind == SerialBinding::Kind::device &&
        slot.binding.kind == SerialBinding::Kind::device &&
        TtyLine::sameDevice(first.binding.path, slot.binding.path)) {
      slot.problem = name + "the same device as COM1";
      continue;
    }
    SerialBackendOpen opened = openBackend(slot.binding, locks, modemSettings);
    slot.backend = std::move(opened.backend);
    if (!slot.backend && slot.binding.kind != SerialBinding::Kind::absent) {
      slot.problem = name + opened.problem;
    }
  }
}

bool HostSerialPorts::present(int port) const {
  return slot(port).backend != nullptr;
}

void HostSerialPorts::applyTo(PcConfig& config) const {
  for (std::size_t index = 0; index < serialPortCount; ++index) {
    if (!present(static_cast<int>(index + 1))) {
      config.serialPorts[index].reset();
    }
  }
}

std::vector<std::string> HostSerialPorts::problems() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.problem.empty()) {
      lines.push_back(s.problem);
    } else if (s.backend && !s.backend->problem().empty()) {
      lines.push_back(portName(i) + ": " + s.backend->problem());
    }
  }
  return lines;
}

std::vector<std::string> HostSerialPorts::notes() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (const SerialBackend* backend = slots_[i].backend.get()) {
      for (const std::string& note : backend->notes()) {
        lines.push_back(portName(i) + ": " + note);
      }
    }
  }
  return lines;
}

SerialConnections::SerialConnections(Pc& pc, HostSerialPorts& ports, InputWatcher& watcher)
    : pc_(pc), ports_(ports) {
  for (int port = 1; port <= static_cast<int>(serialPortCount); ++port) {
    SerialBackend* backend = ports.backend(port);
    if (Uart8250* uart = pc.serialPort(port); backend && uart) {
      backend->attach(pc.scheduler, pc.clock(), *uart, watcher);
      uart->connect(backend);
    }
  }
}

SerialConnections::~SerialConnections() {
  for (int port = 1; port <= static_cast<int>(serialPortCount); ++port) {
    SerialBackend* backend = ports_.backend(port);
    if (Uart8250* uart = pc_.serialPort(port); backend && uart) {
      uart->connect(nullptr);
      backend->detach();
    }
  }
}

sim::HayesModem* SerialConnections::modem(int port) const {
  SerialBackend* backend = ports_.backend(port);
  return backend && backend->kind() == SerialBackendKind::sim
             ? static_cast<BuiltInModem*>(backend)->modem()
             : nullptr;
}

}  // namespace varno::host
