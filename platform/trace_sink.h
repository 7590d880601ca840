#pragma once
// What a timing trace sees of the machine's pins: devices report each change to a sink they
// are handed, and hold none when tracing is off, so that a run without a trace pays one test
// of a null pointer per change and nothing else.
//
// Times are machine time. A frame is reported whole: a transmitted one when its start bit
// begins (its bits lie ahead), a received one when its last stop bit has ended (its bits lie
// behind), each with the settings that time its bits.

#include <cstdint>

#include "platform/clock.h"
#include "platform/hw/serial_line.h"

namespace varno {

// One serial port: its data lines, the modem lines on its connector and its interrupt output.
class SerialTraceSink {
 public:
  virtual ~SerialTraceSink() = default;
  virtual void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) = 0;
  virtual void transmitStarted(Nanoseconds start, std::uint8_t byte,
                               const LineSettings& settings) = 0;
  // The transmit line held at spacing (LCR break) or let go.
  virtual void transmitBreak(Nanoseconds at, bool on) = 0;
  virtual void received(Nanoseconds end, std::uint8_t byte, ReceiveErrors errors,
                        const LineSettings& settings) = 0;
  // The receive line was held at spacing for a frame time, ending at `end`.
  virtual void receivedBreak(Nanoseconds end, const LineSettings& settings) = 0;
  virtual void modemControlChanged(Nanoseconds at, const ModemControl& control) = 0;
  virtual void modemInputsChanged(Nanoseconds at, const ModemInputs& inputs) = 0;
  virtual void interruptChanged(Nanoseconds at, bool level) = 0;
};

// The timer: channel 0's output (its rising edge is the timer interrupt) and what drives the
// speaker.
class TimerTraceSink {
 public:
  virtual ~TimerTraceSink() = default;
  // Channel 0's output rose at `at`; it falls half of `period` later.
  virtual void timerOutputRose(Nanoseconds at, Nanoseconds period) = 0;
  // As SpeakerEndpoint::speakerChanged: channel 2's divisor (0 means 65536), whether its wave
  // runs, and port 61h's speaker data bit.
  virtual void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                              bool speakerData) = 0;
};

}  // namespace varno
