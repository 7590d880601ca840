#pragma once
// The runner's serial section. Scenario members `com1`, `com2` and so on (portMembers(), one
// for each port of the machine's table) say what each port is: left out (the BIOS lists no such
// port), the built-in modem with its settings and faults, or a raw peer that sends given bytes
// at given times. The report gives, per port, every byte that left the UART with its time,
// every change of DTR, RTS and OUT2, and what the far end ended with.

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/hw/uart8250.h"
#include "runner/runner_extension.h"
#include "sim/hayes_modem.h"
#include "sim/raw_peer.h"

namespace varno::runner {

// What is plugged into a port.
using SerialPeerSettings = std::variant<sim::HayesModemSettings, sim::RawPeerSettings>;

struct SerialScenario {
  // COM1 first; none: the port is absent.
  std::array<std::optional<SerialPeerSettings>, serialPortCount> ports{};
};

struct ModemEndState {
  bool offHook = false;
  std::uint8_t speakerMode = 0;
  std::uint8_t speakerVolume = 0;
  std::vector<std::string> commandLines;  // as typed after AT
};

struct RawPeerEndState {
  std::string received;  // every byte the peer received, in order
};

struct SerialPortReport {
  std::vector<Uart8250::SentByte> sent;
  std::vector<Uart8250::ControlChange> lineChanges;
  std::variant<ModemEndState, RawPeerEndState> peer;
};

struct SerialReport {
  // COM1 first; none: the port was absent.
  std::array<std::optional<SerialPortReport>, serialPortCount> ports{};
};

class SerialExtension final : public RunnerExtension {
 public:
  std::vector<std::string_view> members() const override;
  void read(const ScenarioValue& object, Scenario& scenario) const override;
  std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const override;
  void write(const Report& report, Json& object) const override;
};

const RunnerExtension* serialExtension();

}  // namespace varno::runner
