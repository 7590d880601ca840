/*
 * Plays the modem at the far end of the serial line for a simulated PC, one that takes commands
 * but never reaches a carrier. A byte from the program enters at byteSent, is echoed if asked, and
 * feeds a small state machine that gathers the text after "AT". A carriage return runs the
 * gathered line against the active profile and S-registers, and the reply goes back through the
 * transmitter. Faults from the settings spoil this path: some silence or falsify replies, others
 * are events scheduled once at construction.
 */
#include "sim/hayes_modem.h"
#include "platform/ascii.h"

#include <cstdio>

namespace varno::sim {

namespace {

// Indexed by S-register number: entries 3, 4 and 5 hold 13, 10 and 8, the line end, line feed and
// backspace used until a command changes them.
constexpr std::array<std::uint8_t, HayesModem::sRegisterCount> factoryRegisters{
    0, 0, 43, 13, 10, 8, 2, 30, 2, 6, 14, 95, 50};
constexpr std::size_t carriageReturnRegister = 3;
constexpr std::size_t lineFeedRegister = 4;
constexpr std::size_t backspaceRegister = 5;
constexpr unsigned largestArgument = 255;
// Counts the characters after "AT", spaces included. A longer line is answered with an error and
// none of its commands run.
constexpr std::size_t longestLine = 40;

constexpr std::array identification{
    std::string_view{"2400"},
    std::string_view{"255"},
    std::string_view{"OK"},
    std::string_view{"VARNO Hayes-compatible modem model"},
};

// The decimal argument after a command letter; no digits read as 0.
std::optional<unsigned> argument(std::string_view line, std::size_t& at) {
  // Testing after each digit keeps the value from overflowing: "256" goes 2, 25, 256 and is
  // refused there, with `at` still on the 6.
  unsigned value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    value = value * 10 + static_cast<unsigned>(line[at] - '0');
    if (value > largestArgument) {
      return std::nullopt;
    }
    ++at;
  }
  return value;
}

// Leaves the target untouched on failure. A missing number counts as 0, so "E" alone turns the
// echo off just as "E0" does.
template <typename Target>
bool setArgument(std::string_view line, std::size_t& at, unsigned highest, Target& target) {
  const auto value = argument(line, at);
  if (!value || *value > highest) {
    return false;
  }
  target = static_cast<Target>(*value);
  return true;
}

}  // namespace

// DTR's present state is read from the port because modemControlChanged needs a starting value to
// recognise a drop. The modem lines are set here too, so they are right before the first command.
HayesModem::HayesModem(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& port,
                       HayesModemSettings settings)
    : clock_(clock),
      port_(port),
      transmitter_(scheduler, clock, port),
      faults_(std::move(settings.faults)),
      stored_(settings.profile),
      active_(settings.profile),
      sRegisters_(factoryRegisters),
      dataTerminalReady_(port.modemControl().dataTerminalReady),
      events_(scheduler) {
  updateLines();
  scheduleFaults();
}

bool HayesModem::speakerSounding() const {
  switch (active_.speakerMode) {
    case 1:
    case 3:
      return offHook_;  // there is never a carrier to silence it
    case 2:
      return true;
    default:
      return false;
  }
}

// While this is false, bytes are lost without echo, and a half-read command line stays as it was.
bool HayesModem::listening() const {
  if (faults_.poweredOff || faults_.noAnswer) {
    return false;
  }
  return dataTerminalReady_ || active_.dtrAction == DtrAction::ignore;
}

void HayesModem::byteSent(Nanoseconds, std::uint8_t byte) {
  if (!listening()) {
    return;
  }
  // The echo comes first and keeps all 8 bits, so the carriage return is echoed ahead of the
  // answer, and the line that switches the echo off is still echoed whole.
  if (active_.echo) {
    transmitter_.send(byte);
  }
  receiveCommandByte(static_cast<std::uint8_t>(byte & 0x7F));  // parity bit or not, 7 bits count
}

void HayesModem::receiveCommandByte(std::uint8_t byte) {
  const char c = asciiUpper(static_cast<char>(byte));
  switch (reading_) {
    case Reading::waitingForA:
      if (c == 'A') {
        reading_ = Reading::sawA;
      }
      break;
    case Reading::sawA:
      if (c == 'T') {
        reading_ = Reading::inLine;
        line_.clear();
      } else if (c == '/') {
        reading_ = Reading::waitingForA;
        // Runs at once, without waiting for a carriage return. Before any line has been entered
        // the text is empty, which counts as understood.
        executeLine(lastLine_);
      } else if (c != 'A') {
        // A repeated A keeps the state, so "AAT" still opens a line; any other byte starts the
        // search again.
        reading_ = Reading::waitingForA;
      }
      break;
    case Reading::inLine:
      if (byte == sRegisters_[carriageReturnRegister]) {
        reading_ = Reading::waitingForA;
        // Kept whether or not the line succeeds, so "A/" repeats a failed line too.
        lastLine_ = line_;
        executeLine(line_);
      } else if (byte == sRegisters_[backspaceRegister]) {
        // Backspace stops at the start of the text; the "AT" before it cannot be taken back.
        if (!line_.empty()) {
          line_.pop_back();
        }
      } else if (byte >= ' ') {
        line_.push_back(static_cast<char>(byte));
      }
      break;
  }
}

void HayesModem::executeLine(const std::string& line) {
  commandLines_.push_back(line);
  std::string info;
  const bool understood =
      !faults_.answerError && line.size() <= longestLine && runCommands(line, info);
  // The result is worded after the commands have run, so a V or Q in the line already governs its
  // own answer. Information gathered before a failing command is still sent: "ATI0I9" gives page
  // 0, then the error.
  answer(info + resultText(understood ? Result::ok : Result::error));
}

// Works from left to right and stops at the first bad command without undoing the earlier ones:
// "E0X9" fails at X9 but leaves the echo off.
bool HayesModem::runCommands(std::string_view line, std::string& info) {
  std::size_t at = 0;
  while (at < line.size()) {
    const char command = asciiUpper(line[at++]);
    bool understood = true;
    switch (command) {
      case ' ':
        break;
      case 'E':
        understood = setArgument(line, at, 1, active_.echo);
        break;
      case 'Q':
        understood = setArgument(line, at, 1, active_.quiet);
        break;
      case 'V':
        understood = setArgument(line, at, 1, active_.verbose);
        break;
      case 'M':
        understood = setArgument(line, at, 3, active_.speakerMode);
        break;
      case 'L':
        understood = setArgument(line, at, 3, active_.speakerVolume);
        break;
      case 'X':
        understood = setArgument(line, at, 4, active_.resultSet);
        break;
      case 'H':
        understood = setArgument(line, at, 1, offHook_);
        break;
      case 'Z': {
        unsigned profile = 0;
        // 0 and 1 restore the same stored profile. The number is checked before the reset, so "Z2"
        // changes nothing.
        if (!setArgument(line, at, 1, profile)) {
          return false;
        }
        reset();
        return true;  // the rest of the line goes with the reset
      }
      case 'I': {
        unsigned page = 0;
        understood = setArgument(line, at, identification.size() - 1, page);
        if (understood) {
          addInfo(info, identification[page]);
        }
        break;
      }
      case 'S':
        understood = runSRegister(line, at, info);
        break;
      case '&':
        understood = runAmpersand(line, at);
        break;
      default:
        understood = false;
        break;
    }
    if (!understood) {
      return false;
    }
  }
  return true;
}

bool HayesModem::runAmpersand(std::string_view line, std::size_t& at) {
  if (at >= line.size()) {
    return false;
  }
  const char command = asciiUpper(line[at++]);
  switch (command) {
    case 'F': {
      unsigned unused = 0;
      if (!setArgument(line, at, 0, unused)) {
        return false;
      }
      // Unlike Z, this lets the rest of the line run, and it leaves the stored profile and the
      // hook alone.
      loadFactory();
      return true;
    }
    case 'D':
      return setArgument(line, at, 3, active_.dtrAction);
    case 'S':
      if (!setArgument(line, at, 1, active_.dsrFollowsCarrier)) {
        return false;
      }
      updateLines();
      return true;
    case 'C':
      if (!setArgument(line, at, 1, active_.dcdFollowsCarrier)) {
        return false;
      }
      updateLines();
      return true;
    case 'W': {
      unsigned unused = 0;
      if (!setArgument(line, at, 0, unused)) {
        return false;
      }
      // Only the profile is stored; S-registers go back to factory values at every reset.
      stored_ = active_;
      return true;
    }
    default:
      return false;
  }
}

bool HayesModem::runSRegister(std::string_view line, std::size_t& at, std::string& info) {
  unsigned number = 0;
  if (!setArgument(line, at, sRegisterCount - 1, number)) {
    return false;
  }
  if (at < line.size() && line[at] == '?') {
    ++at;
    // Three digits and the terminator: a register is one byte, so 255 is the longest value, and 13
    // reads "013".
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", unsigned{sRegisters_[number]});
    addInfo(info, digits);
  } else if (at < line.size() && line[at] == '=') {
    ++at;
    // "S3=" without digits stores 0. A bare "S3" falls through below and succeeds without effect.
    return setArgument(line, at, largestArgument, sRegisters_[number]);
  }
  return true;
}

void HayesModem::reset() {
  active_ = stored_;
  sRegisters_ = factoryRegisters;
  offHook_ = false;
  updateLines();
}

void HayesModem::loadFactory() {
  active_ = ModemProfile{};
  sRegisters_ = factoryRegisters;
  updateLines();
}

// Uses the line-end characters as they stand now, so an S3 or S4 set earlier in the same line
// shows here. Quiet mode does not suppress this text, only the result.
void HayesModem::addInfo(std::string& info, std::string_view text) const {
  const char cr = static_cast<char>(sRegisters_[carriageReturnRegister]);
  const char lf = static_cast<char>(sRegisters_[lineFeedRegister]);
  if (active_.verbose) {
    info += {cr, lf};
  }
  info += text;
  info += {cr, lf};
}

std::string HayesModem::resultText(Result result) const {
  if (active_.quiet) {
    return {};
  }
  const char cr = static_cast<char>(sRegisters_[carriageReturnRegister]);
  const char lf = static_cast<char>(sRegisters_[lineFeedRegister]);
  if (!active_.verbose) {
    return std::string{static_cast<char>('0' + static_cast<int>(result)), cr};
  }
  const std::string_view word = result == Result::ok ? "OK" : "ERROR";
  std::string text{cr, lf};
  text += word;
  text += {cr, lf};
  return text;
}

void HayesModem::answer(std::string text) {
  if (text.empty()) {
    return;
  }
  if (faults_.answerDelay == 0) {
    send(text);
    return;
  }
  // The finished text travels with the event, so commands run during the delay cannot change it.
  // The callback holds `this`, so the modem must still exist when it fires.
  events_.schedule(clock_.now() + faults_.answerDelay,
                   [this, text = std::move(text)] { send(text); });
}

void HayesModem::send(std::string_view bytes) {
  for (const char c : bytes) {
    transmitter_.send(static_cast<std::uint8_t>(c));
  }
}

// Must run after each change to the profile's line options or to dsrDropped_, or the port keeps
// showing the old state. With no carrier, "follows carrier" means off: &C1 drops DCD and &C0
// raises it.
void HayesModem::updateLines() {
  ModemInputs lines;
  if (!faults_.poweredOff) {
    lines.clearToSend = !faults_.ctsHeldOff;
    lines.dataSetReady = !dsrDropped_ && !active_.dsrFollowsCarrier;
    lines.dataCarrierDetect = !active_.dcdFollowsCarrier;  // there is never a carrier
  }
  port_.setModemInputs(lines);
}

void HayesModem::scheduleFaults() {
  if (faults_.poweredOff) {
    return;
  }
  if (faults_.flood) {
    const FloodFault flood = *faults_.flood;
    events_.schedule(flood.at, [this, flood] {
      for (std::uint32_t sent = 0; sent < flood.count; ++sent) {
        transmitter_.send(flood.byte);
      }
    });
  }
  for (const LineFault& fault : faults_.lineFaults) {
    events_.schedule(fault.at, [this, kind = fault.kind] { injectLineFault(kind); });
  }
  if (faults_.dsrDropAt) {
    events_.schedule(*faults_.dsrDropAt, [this] {
      // Neither a reset nor the factory profile clears this, so DSR stays off from here on.
      dsrDropped_ = true;
      updateLines();
    });
  }
}

// Goes straight to the port, since the transmitter's send takes a plain byte and could carry
// neither an error mark nor a break.
void HayesModem::injectLineFault(LineFaultKind kind) {
  switch (kind) {
    case LineFaultKind::overrun:
      // Two frames at once: the second lands on the first before anyone could read it.
      port_.receiveByte('!');
      port_.receiveByte('!');
      break;
    case LineFaultKind::parity:
      port_.receiveByte('?', ReceiveErrors{.parity = true});
      break;
    case LineFaultKind::framing:
      port_.receiveByte('?', ReceiveErrors{.framing = true});
      break;
    case LineFaultKind::breakSignal:
      port_.receiveBreak();
      break;
  }
}

void HayesModem::modemControlChanged(Nanoseconds, const ModemControl& control) {
  // Only the change from on to off counts, so a second report with DTR still off does nothing. The
  // old state must be compared before the next statement overwrites it.
  const bool dropped = dataTerminalReady_ && !control.dataTerminalReady;
  dataTerminalReady_ = control.dataTerminalReady;
  if (!dropped || faults_.poweredOff) {
    return;
  }
  switch (active_.dtrAction) {
    case DtrAction::hangUp:
      offHook_ = false;
      break;
    case DtrAction::reset:
      reset();
      break;
    case DtrAction::ignore:
    case DtrAction::commandMode:
      break;  // command mode is the only mode there is
  }
}

}  // namespace varno::sim
