#pragma once
// A Hayes-compatible modem on the far end of a UART. It stays in command mode (there is no
// telephone line to connect to): it echoes each character as it arrives, executes a command
// line at its CR and answers with result codes, at the line rate the UART is programmed for.
//
// Commands: AT, A/, E, Q, V, M, L, H, X, Z, I, Sn?, Sn=v, &F, &D, &S, &C, &W. DSR is on while it
// is powered (&S0), CTS is on, carrier is off, RI is off. What a drop of DTR does is set by &D;
// the default keeps the hook state, so a program that ends leaves the line as it set it.
//
// Faults for scenarios: powered off, no answer, a slow answer, a flood of bytes, line errors at
// given times, CTS held off, DSR dropping at a given time, ERROR to every command.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw/serial_line.h"
#include "platform/scheduler.h"

namespace varno::sim {

enum class LineFaultKind : std::uint8_t { overrun, parity, framing, breakSignal };

struct LineFault {
  Nanoseconds at = 0;
  LineFaultKind kind = LineFaultKind::framing;
};

struct FloodFault {
  Nanoseconds at = 0;
  std::uint32_t count = 0;
  std::uint8_t byte = '*';
};

struct ModemFaults {
  bool poweredOff = false;      // no lines on, nothing answered
  bool noAnswer = false;        // lines on, but neither echo nor result codes
  Nanoseconds answerDelay = 0;  // time between a command's CR and its result code
  std::optional<FloodFault> flood = std::nullopt;
  std::vector<LineFault> lineFaults = {};
  bool ctsHeldOff = false;
  std::optional<Nanoseconds> dsrDropAt = std::nullopt;  // DSR goes off then and stays off
  bool answerError = false;                             // echoes, then rejects every command line
};

// &D: what a drop of DTR does.
enum class DtrAction : std::uint8_t { ignore = 0, commandMode = 1, hangUp = 2, reset = 3 };

// The settings Z loads and &W stores.
struct ModemProfile {
  bool echo = true;                         // E
  bool quiet = false;                       // Q
  bool verbose = true;                      // V
  std::uint8_t speakerMode = 1;             // M: 0 off, 1 on until carrier, 2 always, 3
  std::uint8_t speakerVolume = 2;           // L
  std::uint8_t resultSet = 4;               // X
  DtrAction dtrAction = DtrAction::ignore;  // &D
  bool dsrFollowsCarrier = false;           // &S1
  bool dcdFollowsCarrier = true;            // &C1
  bool operator==(const ModemProfile&) const = default;
};

struct HayesModemSettings {
  ModemProfile profile = {};
  ModemFaults faults = {};
};

class HayesModem final : public SerialLine {
 public:
  static constexpr std::size_t sRegisterCount = 28;

  HayesModem(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& port,
             HayesModemSettings settings = {});
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  void byteSent(Nanoseconds at, std::uint8_t byte) override;
  void modemControlChanged(Nanoseconds at, const ModemControl& control) override;
  void lineSettingsChanged(Nanoseconds, const LineSettings&) override {}

  bool offHook() const { return offHook_; }
  std::uint8_t speakerMode() const { return active_.speakerMode; }
  std::uint8_t speakerVolume() const { return active_.speakerVolume; }
  // Whether the speaker sounds now: with M1 and M3 while off-hook without carrier.
  bool speakerSounding() const;
  // Answer bytes not yet on the line: what a server feeding it waits for before sending more.
  std::size_t unsentBytes() const { return transmitter_.queued(); }
  // Each command line executed, as typed after AT.
  const std::vector<std::string>& commandLines() const { return commandLines_; }

 private:
  enum class Result : std::uint8_t { ok = 0, error = 4 };
  enum class Reading : std::uint8_t { waitingForA, sawA, inLine };

  bool listening() const;
  void receiveCommandByte(std::uint8_t byte);
  void executeLine(const std::string& line);
  // Runs the commands of a line; false at the first that is not understood.
  bool runCommands(std::string_view line, std::string& info);
  bool runAmpersand(std::string_view line, std::size_t& at);
  bool runSRegister(std::string_view line, std::size_t& at, std::string& info);
  void reset();
  void loadFactory();
  void addInfo(std::string& info, std::string_view text) const;
  std::string resultText(Result result) const;
  void answer(std::string text);
  void send(std::string_view bytes);
  void updateLines();
  void scheduleFaults();
  void injectLineFault(LineFaultKind kind);

  const ClockEndpoint& clock_;
  SerialLinePort& port_;
  LineTransmitter transmitter_;
  ModemFaults faults_;
  ModemProfile stored_;
  ModemProfile active_;
  std::array<std::uint8_t, sRegisterCount> sRegisters_{};
  bool offHook_ = false;
  bool dataTerminalReady_ = false;
  bool dsrDropped_ = false;
  Reading reading_ = Reading::waitingForA;
  std::string line_;
  std::string lastLine_;
  std::vector<std::string> commandLines_;
  Timer events_;
};

}  // namespace varno::sim
