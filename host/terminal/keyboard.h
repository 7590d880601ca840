#pragma once
// The keyboard on Linux: bytes typed at the terminal (standard input in raw mode) decoded into
// the make and break codes a PC keyboard sends, delivered to the keyboard controller.

#include "host/system/clock.h"
#include "host/terminal/key_decoder.h"
#include "platform/pc.h"
#include "platform/scheduler.h"

namespace varno::host {

class TerminalKeyboard {
 public:
  TerminalKeyboard(HostClock& clock, Pc& pc, int fd = 0);
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

 private:
  void readAvailable();
  void scheduleExpiry();

  HostClock& clock_;
  Pc& pc_;
  int fd_;
  KeyDecoder decoder_;
  Timer expiry_{pc_.scheduler};
};

}  // namespace varno::host
