#pragma once
// Holding a line after the run (VARNO_HOLD): the device stays open with DTR and RTS as the
// command left them, until SIGTERM, SIGINT or SIGHUP asks for the release or the far end goes
// away. Nothing runs meanwhile: the process sleeps in poll() on the line and a signalfd, and
// wakes once a second only for a line whose modem lines must be read to see DSR or DCD fall.
//
//   HeldControl held(backend);      // between the UART and the backend, from the start
//   ... run; the command leaves; the program's close drops DTR, which held keeps back ...
//   HoldEnd end = holdLine(backend);
//   held.release(now);              // DTR and RTS drop as the program's close dropped them

#include <optional>
#include <string>

#include "host/serial/serial_backend.h"
#include "platform/hw/serial_line.h"

namespace varno::host {

// Passes everything from the UART to the backend, but once the command has left the line (its
// CR sent) keeps back changes of DTR and RTS until release().
class HeldControl final : public SerialLine {
 public:
  explicit HeldControl(SerialBackend& backend) : backend_(backend) {}

  void byteSent(Nanoseconds at, std::uint8_t byte) override;
  void modemControlChanged(Nanoseconds at, const ModemControl& control) override;
  void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) override;

  bool holding() const { return commandLeft_; }
  // Hands the backend what was kept back, if anything.
  void release(Nanoseconds at);

 private:
  SerialBackend& backend_;
  bool commandLeft_ = false;
  std::optional<ModemControl> keptBack_;
};

struct HoldEnd {
  enum class Kind : unsigned char { released, lost };
  Kind kind = Kind::released;
  int signal = 0;      // the signal that asked for the release
  std::string reason;  // why the far end is taken as gone
};

// How many reads a backend's farEndGone() makes at most to drop what arrived: a far end that
// keeps sending is read again at the hold's next wake, and the call still ends.
inline constexpr int heldReadsPerCall = 64;

// For a backend's farEndGone(): DSR or DCD fell from what they were when the hold began.
std::optional<std::string> heldLinesFell(const std::string& name, const ModemInputs& held,
                                         const ModemInputs& now);

// Blocks until a release is asked for or the far end goes away. Throws std::system_error when
// the signals cannot be watched.
HoldEnd holdLine(SerialBackend& backend);

}  // namespace varno::host
