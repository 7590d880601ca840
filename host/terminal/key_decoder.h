#pragma once
// The terminal's keys as a PC keyboard would send them: bytes and escape sequences from a
// terminal in raw mode (xterm and VT220 forms) decoded into keystrokes, each delivered as its
// make and break codes.
//
// - CSI A-D, H, F (and SS3 A-D, H, F): arrows, Home, End; CSI Z: Shift+Tab.
// - CSI 1~ to 6~ (7~, 8~ as rxvt sends them): Home, Ins, Del, End, PgUp, PgDn.
// - CSI 11~ to 24~ and SS3 P-S (CSI [A-[E on the Linux console): F1 to F12.
// - xterm modifier parameters (CSI 1;5C is Ctrl+Right): Shift, Alt, Ctrl.
// - ESC before a key: Alt with that key. A lone ESC, once nothing has followed it for
//   `escapeTimeout`, is the Esc key.
// - 01h-1Ah: Ctrl with a letter, except 08h and 7Fh (Backspace), 09h (Tab) and 0Dh (Enter),
//   and Ctrl+P and Ctrl+S, which stand in for Ctrl+PrtSc and Ctrl+Num Lock.
// - UTF-8 characters of code page 437 beyond ASCII: typed as Alt with keypad digits.
// Anything else (mouse reports, unknown sequences, broken UTF-8) is dropped.
//
// The decoder reads no file descriptor: the caller hands it bytes with the time they came, and
// calls `expire` when `deadline` has passed.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/clock.h"

namespace varno::host {

class KeyDecoder {
 public:
  using Deliver = std::function<void(std::uint8_t)>;
  static constexpr Nanoseconds escapeTimeout = 50_ms;

  // `deliver` receives the scan bytes one by one, as the keyboard controller takes them.
  explicit KeyDecoder(Deliver deliver) : deliver_(std::move(deliver)) {}

  void receive(std::span<const std::uint8_t> bytes, Nanoseconds now);
  // When the unfinished sequence waiting now is to be given up; none when nothing waits.
  std::optional<Nanoseconds> deadline() const;
  // Gives up a sequence whose deadline has passed: a lone ESC becomes Esc, ESC and one byte
  // Alt with that key; anything longer is dropped.
  void expire(Nanoseconds now);

 private:
  void decodePending(Nanoseconds now);
  void giveUpPending();

  Deliver deliver_;
  std::string pending_;
  Nanoseconds pendingSince_ = 0;
};

}  // namespace varno::host
