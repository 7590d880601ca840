#pragma once
// The serial port driver: claims COM1 or COM2, programs its 8250, waits for the modem lines
// the options ask for, sends through a transmit ring and receives into a receive ring at
// interrupt level, and gives the port back.
//
// Port numbers are 1 and 2. Failures are raised as run-time errors and do not return; the
// `try` forms return the error number instead, for callers that must clean up first.

#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/memory.h"
#include "services/serial/byte_ring.h"
#include "services/serial/serial_options.h"

namespace varno {

struct Services;

// How long each modem line may stay off, in ms; 0: the line is not watched.
struct LineWaits {
  std::uint16_t cts = 0;
  std::uint16_t dsr = 0;
  std::uint16_t cd = 0;
};

struct SerialPort {
  bool open = false;
  std::uint16_t baseAddress = 0;
  int irq = 0;
  FarPtr savedVector = 0;
  FarPtr handlerAddress = 0;  // serialInterrupt's entry, registered at the first open
  bool transmitBusy = false;
  bool transmitHeld = false;
  std::uint8_t modemStatus = 0;
  std::uint8_t lineErrors = 0;
  bool ringOverflow = false;
  LineWaits waits;
  // One frame at the programmed speed: the pauses at open and close last at least this long.
  Nanoseconds frameTime = 0;
  bool parityCheck = false;
  bool parityNone = true;
  ByteRing receiveRing;
  ByteRing transmitRing;
};

// The divisor for `speed`, when the speed table has it.
std::optional<std::uint16_t> divisorForSpeed(std::uint16_t speed);

// Claims and programs the port and waits for its lines; the rings must be obtained. On failure
// nothing of the port stays claimed (the rings stay obtained).
std::uint16_t tryOpenSerialPort(Services& services, int port, const SerialOptions& options);
void openSerialPort(Services& services, int port, const SerialOptions& options);
// Waits until every watched modem line is on; false (or 24 raised) at a time-out.
bool tryWaitModemLines(Services& services, int port);
void waitModemLines(Services& services, int port);
void sendSerialByte(Services& services, int port, std::uint8_t byte);
std::uint8_t takeSerialByte(Services& services, int port);
std::uint16_t receivedCount(const Services& services, int port);
// Drains, drops the lines, gives the port back and releases both rings. Raises nothing.
void closeSerialPort(Services& services, int port);
// The interrupt handler of one port.
void serialInterrupt(Services& services, int port);

// The BIOS tick count (INT 1Ah function 00h). A count lower than the last one read means the
// count has passed midnight.
std::uint32_t readTickCount(Services& services);

}  // namespace varno
