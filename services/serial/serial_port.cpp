/*
 * Drives the UART by interrupts. Opening takes the port address from the BIOS data area, hooks the
 * interrupt, programs the line and waits for the modem lines; closing drains the output and gives
 * the port back. Between the two the main flow and serialInterrupt work together through the
 * SerialPort record: the interrupt fills the receive ring, empties the transmit ring and keeps the
 * copy of the modem status that the waits look at. The main flow switches interrupts off where it
 * queues a byte or clears the recorded errors. The rings must be obtained before opening and
 * outlive the interrupts.
 */
#include "services/serial/serial_port.h"

#include <algorithm>
#include <array>

#include "platform/bios/data_area.h"
#include "platform/hw/serial_line.h"
#include "services/services.h"

namespace varno {

namespace {

struct SpeedDivisor {
  std::uint16_t speed;
  std::uint16_t divisor;
};

// Each divisor is 115200 divided by the speed in whole numbers, as 115200 / 2400 = 48; a speed not
// in the table cannot be opened.
constexpr std::array speedTable{
    SpeedDivisor{75, 1536}, SpeedDivisor{110, 1047}, SpeedDivisor{150, 768}, SpeedDivisor{300, 384},
    SpeedDivisor{600, 192}, SpeedDivisor{1200, 96},  SpeedDivisor{1800, 64}, SpeedDivisor{2400, 48},
    SpeedDivisor{4800, 24}, SpeedDivisor{9600, 12},  SpeedDivisor{19200, 6},
};

constexpr std::uint16_t com1BaseAddress = 0x3F8;
constexpr int com1Irq = 4;
constexpr int com2Irq = 3;
constexpr std::uint32_t ticksPerDay = 1'573'040;
constexpr std::uint32_t millisecondsPerTick = 55;
constexpr std::uint32_t longestElapsedMs = 65535;
// The fixed pauses; at the slow speeds they are stretched to cover whole frames (frameTime).
constexpr std::uint32_t discardingReads = 65536;
constexpr std::uint32_t closingPauseLoops = 65536;
// At the close one byte may still be shifting out and one waiting in the holding register.
constexpr std::uint32_t framesInTheUart = 2;
// Beyond the longest line wait, how long the close waits for a transmitter that has stopped.
constexpr std::uint32_t drainGraceMs = 1000;
constexpr std::uint8_t endOfFileByte = 26;
constexpr std::uint8_t markedByte = 0x80;

SerialPort& driverOf(Services& services, int port) {
  return serialDevice(services, port).driver;
}

std::uint32_t biosWordAddress(int port) {
  return bda::comPorts + 2u * static_cast<unsigned>(port - 1);
}

std::uint16_t registerOf(const SerialPort& port, std::uint16_t offset) {
  return static_cast<std::uint16_t>(port.baseAddress + offset);
}

std::uint8_t vectorOf(const SerialPort& port) {
  return static_cast<std::uint8_t>(Pic8259::vectorBase + port.irq);
}

std::uint8_t maskBitOf(const SerialPort& port) {
  return static_cast<std::uint8_t>(1u << port.irq);
}

std::optional<std::uint8_t> lineControlFor(const SerialOptions& options) {
  // Eight data bits go only with parity N; the empty result makes the opening fail with a bad file
  // name.
  if (options.parity != 'N' && options.dataBits == 8) {
    return std::nullopt;
  }
  // The UART codes 5 to 8 data bits as 0 to 3, so 7 gives 2.
  auto value = static_cast<std::uint8_t>(options.dataBits - 5);
  if (options.stopBits != StopBits::one) {
    value |= uart::extraStopBits;
  }
  switch (options.parity) {
    case 'O':
      value |= uart::parityEnable;
      break;
    case 'E':
      value |= uart::parityEnable | uart::evenParitySelect;
      break;
    case 'M':
      value |= uart::parityEnable | uart::stickParity;
      break;
    case 'S':
      value |= uart::parityEnable | uart::stickParity | uart::evenParitySelect;
      break;
    default:
      break;
  }
  return value;
}

Nanoseconds frameTimeFor(const SerialOptions& options, std::uint16_t divisor) {
  LineSettings frame;
  frame.divisor = divisor;
  frame.dataBits = options.dataBits;
  frame.parity = options.parity == 'N' ? Parity::none : Parity::even;  // only its length counts
  frame.stopHalfBits = options.stopBits == StopBits::one          ? 2
                       : options.stopBits == StopBits::oneAndHalf ? 3
                                                                  : 4;
  return frame.frameTime();
}

// A wait of 0 means the line is not watched, so it never counts as off. The status is the copy in
// memory, not a fresh read of the UART.
bool lineOff(const SerialPort& port, std::uint16_t wait, std::uint8_t statusBit) {
  return wait != 0 && !(port.modemStatus & statusBit);
}

bool watchedLineOff(const SerialPort& port) {
  return lineOff(port, port.waits.cts, uart::clearToSend) ||
         lineOff(port, port.waits.dsr, uart::dataSetReady) ||
         lineOff(port, port.waits.cd, uart::dataCarrierDetect);
}

// Each line is held against its own wait, and only while it is off: with a wait of 1000, 18 ticks
// (990 ms) are not enough and 19 (1045 ms) are.
bool waitRunOut(const SerialPort& port, std::uint32_t elapsedMs) {
  auto runOut = [&](std::uint16_t wait, std::uint8_t statusBit) {
    return lineOff(port, wait, statusBit) && elapsedMs >= wait;
  };
  return runOut(port.waits.cts, uart::clearToSend) || runOut(port.waits.dsr, uart::dataSetReady) ||
         runOut(port.waits.cd, uart::dataCarrierDetect);
}

// Milliseconds since the first reading, in whole 55 ms ticks, across midnight too.
class TickMeasure {
 public:
  explicit TickMeasure(std::uint32_t ticks) : start_(ticks), last_(ticks) {}
  std::uint32_t elapsedMs(std::uint32_t ticks) {
    if (ticks < last_) {
      days_ += 1;  // the count went back to 0 at midnight
    }
    last_ = ticks;
    // A start at 1573030 and a reading of 10 after midnight give 10 + 1573040 - 1573030 = 20
    // ticks, so 1100 ms. The days are added before the start is subtracted, which keeps the
    // unsigned result from going below 0.
    const std::uint64_t elapsedTicks = ticks + std::uint64_t{days_} * ticksPerDay - start_;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(elapsedTicks * millisecondsPerTick, longestElapsedMs));
  }

 private:
  std::uint32_t start_;
  std::uint32_t last_;
  std::uint32_t days_ = 0;
};

// Runs at each transmitter interrupt and when a hold ends. Returning on a hold leaves transmitBusy
// as it is, so the bytes of a running transmission keep going into the ring instead of straight to
// the UART. With an empty ring the mark goes, and the next byte sent starts the transmitter again.
void sendNextByte(Pc& pc, SerialPort& port) {
  if (port.transmitHeld) {
    return;
  }
  if (port.transmitRing.empty()) {
    port.transmitBusy = false;
    return;
  }
  pc.out(registerOf(port, uart::transmitHolding), port.transmitRing.take(pc.memory));
}

void receiveData(Pc& pc, SerialPort& port) {
  // The status is read first: it describes the byte now in the buffer, and taking that byte lets
  // the next one in.
  const auto errors =
      static_cast<std::uint8_t>(pc.in(registerOf(port, uart::lineStatus)) & uart::lineErrorMask);
  // Only a lone parity error may be ignored; together with another line error it is recorded and
  // the byte gets its high bit set.
  const bool ignoredParity = errors == uart::parityError && (!port.parityCheck || port.parityNone);
  const bool marked = errors != 0 && !ignoredParity;
  if (marked) {
    port.lineErrors |= errors;
  }
  std::uint8_t byte = pc.in(registerOf(port, uart::receiveBuffer));
  if (marked) {
    byte |= markedByte;
  }
  if (!port.receiveRing.put(pc.memory, byte)) {
    port.ringOverflow = true;
  }
}

void modemStatusChanged(Pc& pc, SerialPort& port) {
  port.modemStatus = pc.in(registerOf(port, uart::modemStatus));
  if (watchedLineOff(port)) {
    port.transmitHeld = true;
    return;
  }
  if (!port.transmitHeld) {
    return;
  }
  port.transmitHeld = false;
  // The UART may still hold a byte written before the line went off; writing the next one sooner
  // would overwrite it.
  while (!(pc.in(registerOf(port, uart::lineStatus)) & uart::transmitHoldingEmpty)) {
  }
  sendNextByte(pc, port);
}

void installHandler(Services& services, SerialPort& port, int portNumber) {
  Pc& pc = services.pc;
  if (port.handlerAddress == 0) {
    const char* name = portNumber == 1 ? "serial interrupt COM1" : "serial interrupt COM2";
    port.handlerAddress = pc.cpu.registerCode(
        programCodeSegment, name,
        [&services, portNumber](Registers&) { serialInterrupt(services, portNumber); });
  }
  // The UART is silenced before the vector changes, and the PIC mask bit is cleared last, so no
  // interrupt comes through a half-made set-up.
  pc.cli();
  pc.out(registerOf(port, uart::modemControl), uart::dataTerminalReady);
  pc.out(registerOf(port, uart::interruptEnable), 0);
  port.savedVector = pc.dos.getVector(vectorOf(port));
  pc.dos.setVector(vectorOf(port), port.handlerAddress);
  pc.out(Pic8259::maskPort, static_cast<std::uint8_t>(pc.in(Pic8259::maskPort) & ~maskBitOf(port)));
  pc.sti();
}

void resetDriverState(SerialPort& port, const SerialOptions& options) {
  port.receiveRing.clear();
  port.transmitRing.clear();
  port.transmitBusy = false;
  port.transmitHeld = false;
  port.lineErrors = 0;
  port.ringOverflow = false;
  port.modemStatus = 0;
  // During the opening DSR and CD get the open wait and CTS is not watched at all;
  // tryOpenSerialPort puts in the lasting waits afterwards. A line whose own wait is 0 stays
  // unwatched here too.
  port.waits = LineWaits{
      .cts = 0,
      .dsr = options.dsTimeout != 0 ? options.openTimeout : std::uint16_t{0},
      .cd = options.cdTimeout != 0 ? options.openTimeout : std::uint16_t{0},
  };
  port.parityCheck = options.parityCheck;
  port.parityNone = options.parity == 'N';
}

void programUart(Pc& pc, SerialPort& port, std::uint8_t lineControl, std::uint16_t divisor,
                 bool rtsOff) {
  // The divisor registers can be reached only while the latch bit is set, and the line control
  // write below clears it again. For speed 300 the divisor 384 goes out as high byte 1 and low
  // byte 128.
  pc.out(registerOf(port, uart::lineControl), uart::divisorLatchAccess);
  pc.out(registerOf(port, uart::divisorHigh), static_cast<std::uint8_t>(divisor >> 8));
  pc.out(registerOf(port, uart::divisorLow), static_cast<std::uint8_t>(divisor & 0xFF));
  pc.out(registerOf(port, uart::lineControl), lineControl);
  // A byte that was on its way when the open began has arrived before the reads end.
  const Nanoseconds frameEnd = pc.now() + port.frameTime;
  pc.inRepeatedly(registerOf(port, uart::receiveBuffer), discardingReads, frameEnd);
  pc.in(registerOf(port, uart::lineStatus));
  // The first read clears the change bits of the past; the second gives the state the waits start
  // from.
  pc.in(registerOf(port, uart::modemStatus));
  port.modemStatus = pc.in(registerOf(port, uart::modemStatus));
  const std::uint8_t lines = rtsOff ? uart::dataTerminalReady | uart::out2
                                    : uart::dataTerminalReady | uart::requestToSend | uart::out2;
  pc.out(registerOf(port, uart::modemControl), lines);
  pc.out(registerOf(port, uart::interruptEnable), uart::receivedDataAvailable |
                                                      uart::transmitHoldingEmptyInterrupt |
                                                      uart::modemStatusInterrupt);
  // Clears a transmitter interrupt that the enabling may have raised with the holding register
  // empty.
  pc.in(registerOf(port, uart::interruptIdentification));
}

// Lines off, UART interrupts off, and the vector, PIC mask and BIOS word as they were.
void releasePort(Services& services, SerialPort& port, int portNumber) {
  Pc& pc = services.pc;
  pc.out(registerOf(port, uart::modemControl), 0);
  pc.out(registerOf(port, uart::interruptEnable), 0);
  // The IRQ is masked again only if it was masked at the start; otherwise it stays unmasked, as it
  // was found.
  if (services.start.picMaskAtStart & maskBitOf(port)) {
    pc.cli();
    pc.out(Pic8259::maskPort,
           static_cast<std::uint8_t>(pc.in(Pic8259::maskPort) | maskBitOf(port)));
    pc.sti();
  }
  pc.dos.setVector(vectorOf(port), port.savedVector);
  pc.memory.writeWord(biosWordAddress(portNumber), port.baseAddress);
  port.open = false;
}

// Queues one byte; false when a watched line stayed off for its wait.
bool trySendSerialByte(Services& services, int portNumber, std::uint8_t byte) {
  Pc& pc = services.pc;
  SerialPort& port = driverOf(services, portNumber);
  for (;;) {
    // The lines are tested again after each wait for room, since a line can go off while the ring
    // is full.
    if (!tryWaitModemLines(services, portNumber)) {
      return false;
    }
    if (!port.transmitRing.full()) {
      break;
    }
    pc.waitForEvent();
  }
  // With interrupts off transmitBusy cannot change between test and use; otherwise the transmitter
  // could go idle just before the byte is queued, and nothing would send it.
  pc.cli();
  if (!port.transmitBusy) {
    pc.out(registerOf(port, uart::transmitHolding), byte);
    port.transmitBusy = true;
  } else {
    port.transmitRing.put(pc.memory, byte);
  }
  pc.sti();
  return true;
}

void reportRecordedErrors(Services& services, SerialPort& port) {
  if (port.lineErrors == 0 && !port.ringOverflow) {
    return;
  }
  Pc& pc = services.pc;
  // Reading and clearing form one step, so that an error recorded in between is not lost. A line
  // error takes precedence over an overflow, and both marks go.
  pc.cli();
  const std::uint8_t errors = port.lineErrors;
  port.lineErrors = 0;
  port.ringOverflow = false;
  pc.sti();
  raiseError(services,
             errors != 0 ? runError::deviceIoError : runError::communicationBufferOverflow);
}

// Until the queued bytes have left, while the watched lines allow. A transmitter that takes
// nothing more although the lines allow it (its interrupt never comes) is given up once no
// byte has left for longer than any line wait could hold it, so the ending always ends.
void drainTransmitRing(Services& services, int portNumber) {
  Pc& pc = services.pc;
  const SerialPort& port = driverOf(services, portNumber);
  const std::uint16_t longestWaitMs = std::max({port.waits.cts, port.waits.dsr, port.waits.cd});
  // With the default waits of 1000, 1000 and 0 the limit is 1000 + 1000 = 2000 ms without a byte
  // leaving.
  const Nanoseconds stallLimit = (longestWaitMs + drainGraceMs) * 1_ms;
  std::uint16_t queued = port.transmitRing.count;
  Nanoseconds lastProgress = pc.now();
  while (!port.transmitRing.empty() && tryWaitModemLines(services, portNumber)) {
    if (port.transmitRing.count != queued) {
      queued = port.transmitRing.count;
      lastProgress = pc.now();
    } else if (pc.now() - lastProgress > stallLimit) {
      return;
    }
    if (!port.transmitRing.empty()) {
      pc.waitForEvent();
    }
  }
}

}  // namespace

std::optional<std::uint16_t> divisorForSpeed(std::uint16_t speed) {
  for (const SpeedDivisor& row : speedTable) {
    if (row.speed == speed) {
      return row.divisor;
    }
  }
  return std::nullopt;
}

std::uint32_t readTickCount(Services& services) {
  return services.pc.bios.timer.readTimeOfDay().ticks;
}

std::uint16_t tryOpenSerialPort(Services& services, int portNumber, const SerialOptions& options) {
  Pc& pc = services.pc;
  SerialPort& port = driverOf(services, portNumber);
  port.baseAddress = pc.memory.readWord(biosWordAddress(portNumber));
  // The BIOS word reads 0 while the port is open, so a second opening finds no port; releasePort
  // writes the address back.
  pc.memory.writeWord(biosWordAddress(portNumber), 0);
  if (port.baseAddress == 0) {
    return runError::deviceUnavailable;
  }
  port.irq = port.baseAddress == com1BaseAddress ? com1Irq : com2Irq;
  installHandler(services, port, portNumber);
  resetDriverState(port, options);
  const auto lineControl = lineControlFor(options);
  const auto divisor = divisorForSpeed(options.speed);
  if (!lineControl || !divisor) {
    releasePort(services, port, portNumber);
    return runError::badFileName;
  }
  port.frameTime = frameTimeFor(options, *divisor);
  programUart(pc, port, *lineControl, *divisor, options.rtsOff);
  if (!tryWaitModemLines(services, portNumber)) {
    releasePort(services, port, portNumber);
    return runError::deviceTimeout;
  }
  port.waits = LineWaits{options.csTimeout, options.dsTimeout, options.cdTimeout};
  port.open = true;
  return 0;
}

void openSerialPort(Services& services, int port, const SerialOptions& options) {
  if (const std::uint16_t error = tryOpenSerialPort(services, port, options)) {
    raiseError(services, error);
  }
}

bool tryWaitModemLines(Services& services, int portNumber) {
  const SerialPort& port = driverOf(services, portNumber);
  std::optional<TickMeasure> measure;
  for (;;) {
    checkConsoleKeys(services);
    if (!watchedLineOff(port)) {
      return true;
    }
    const std::uint32_t ticks = readTickCount(services);
    if (!measure) {
      measure.emplace(ticks);
    }
    if (waitRunOut(port, measure->elapsedMs(ticks))) {
      return false;
    }
    // Only an interrupt can change what this loop looks at.
    services.pc.waitForEvent();
  }
}

void waitModemLines(Services& services, int port) {
  if (!tryWaitModemLines(services, port)) {
    raiseError(services, runError::deviceTimeout);
  }
}

void sendSerialByte(Services& services, int port, std::uint8_t byte) {
  if (!trySendSerialByte(services, port, byte)) {
    raiseError(services, runError::deviceTimeout);
  }
}

// Recorded errors come ahead of bytes still in the ring: an error is raised before the next byte
// is handed out. Without data the wait has no time limit, but the console keys are checked in each
// round.
std::uint8_t takeSerialByte(Services& services, int portNumber) {
  Pc& pc = services.pc;
  SerialPort& port = driverOf(services, portNumber);
  for (;;) {
    reportRecordedErrors(services, port);
    if (!port.receiveRing.empty()) {
      return port.receiveRing.take(pc.memory);
    }
    checkConsoleKeys(services);
    if (port.receiveRing.empty()) {
      pc.waitForEvent();
    }
  }
}

std::uint16_t receivedCount(const Services& services, int port) {
  return serialDevice(services, port).driver.receiveRing.count;
}

void closeSerialPort(Services& services, int portNumber) {
  Pc& pc = services.pc;
  SerialDevicePort& device = serialDevice(services, portNumber);
  SerialPort& port = device.driver;
  if (port.open) {
    if (!device.options.binaryData && device.mode != ChannelMode::input) {
      // The try form returns false instead of raising an error, so a line wait that runs out does
      // not stop the close.
      trySendSerialByte(services, portNumber, endOfFileByte);
    }
    drainTransmitRing(services, portNumber);
    const auto uartLoops = static_cast<std::uint32_t>(
        (framesInTheUart * port.frameTime + Pc::quantum - 1) / Pc::quantum);
    pc.busyLoop(std::max(closingPauseLoops, uartLoops));
    releasePort(services, port, portNumber);
  }
  // Only now, with the UART's interrupts off, may the blocks go: serialInterrupt uses them until
  // releasePort. A port that was not open has just its rings released.
  releaseRing(pc, port.receiveRing);
  releaseRing(pc, port.transmitRing);
}

void serialInterrupt(Services& services, int portNumber) {
  Pc& pc = services.pc;
  SerialPort& port = driverOf(services, portNumber);
  pc.sti();
  // All pending causes are served in one call, because a cause left over keeps the request line
  // up, and the PIC, which reacts to edges, would not call again.
  for (;;) {
    const std::uint8_t identification = pc.in(registerOf(port, uart::interruptIdentification));
    if (identification & uart::noInterruptPending) {
      break;
    }
    switch (identification & uart::interruptCauseMask) {
      case uart::receivedDataCause:
        receiveData(pc, port);
        // The main flow's deferred checks look; they find nothing to do for the port.
        services.events.deferredWork = 1;
        break;
      case uart::transmitHoldingEmptyCause:
        sendNextByte(pc, port);
        break;
      case uart::receiverLineStatusCause:
        // Never enabled; reading the status clears the cause should it ever come.
        port.lineErrors |= static_cast<std::uint8_t>(pc.in(registerOf(port, uart::lineStatus)) &
                                                     uart::lineErrorMask);
        break;
      default:
        modemStatusChanged(pc, port);
        break;
    }
  }
  // Interrupts go off before the PIC gets its end of interrupt, so the next serial interrupt
  // cannot nest in this one.
  pc.cli();
  pc.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
}

}  // namespace varno
