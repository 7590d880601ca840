/*
 * Models the UART's registers, its transmitter and its interrupt output. Register writes and
 * arriving bytes change the status bits, and updateInterrupt then brings the interrupt line into
 * step with the highest-priority enabled cause. A sent byte goes from the holding register to the
 * shift register and leaves when shiftTimer_ fires, either to the far end or, in loopback, into
 * the receive buffer. The far end, the recorder and the trace sink are each optional and are told
 * of changes as they happen.
 */
#include "platform/hw/uart8250.h"

namespace varno {

using namespace uart;

Uart8250::Uart8250(IoBus& bus, std::uint16_t base, InterruptLine& interrupt, Scheduler& scheduler,
                   const ClockEndpoint& clock)
    : base_(base), interrupt_(interrupt), shiftTimer_(scheduler), clock_(clock) {
  // The last port is inclusive, hence the minus one.
  bus.map(base_, static_cast<std::uint16_t>(base_ + registerCount - 1), *this);
}

void Uart8250::connect(SerialLine* line) {
  line_ = line;
  if (!line_) {
    // A line without a far end has its inputs low. Going through setModemInputs lets the program
    // see the loss as status changes, possibly with an interrupt, as if the far end had dropped
    // them.
    setModemInputs(ModemInputs{});
  }
}

void Uart8250::setTraceSink(SerialTraceSink* sink) {
  trace_ = sink;
  if (trace_) {
    // The sink hears of changes only, so it is first given the present state to start from.
    const Nanoseconds now = clock_.now();
    const LineSettings settings = lineSettings();
    trace_->lineSettingsChanged(now, settings);
    trace_->transmitBreak(now, settings.breakOn);
    trace_->modemControlChanged(now, modemControl());
    trace_->modemInputsChanged(now, inputs_);
    trace_->interruptChanged(now, interrupt_.high());
  }
}

LineSettings Uart8250::lineSettings() const {
  LineSettings settings;
  const std::uint32_t latch = divisorLow_ | (divisorHigh_ << 8);
  // A latch of 12 gives 115200 / 12 = 9600 bits per second. Turning 0 into 65536 also keeps
  // bitRate() from dividing by zero.
  settings.divisor = latch == 0 ? 65536 : latch;
  settings.dataBits = static_cast<std::uint8_t>(5 + (lineControl_ & wordLengthMask));
  if (!(lineControl_ & parityEnable)) {
    settings.parity = Parity::none;
  } else if (lineControl_ & stickParity) {
    // With stick parity the parity bit is constant: 0 (space) when the even bit is set, 1 (mark)
    // when it is clear.
    settings.parity = (lineControl_ & evenParitySelect) ? Parity::space : Parity::mark;
  } else {
    settings.parity = (lineControl_ & evenParitySelect) ? Parity::even : Parity::odd;
  }
  if (!(lineControl_ & extraStopBits)) {
    settings.stopHalfBits = 2;
  } else {
    settings.stopHalfBits = settings.dataBits == 5 ? 3 : 4;
  }
  settings.breakOn = lineControl_ & setBreak;
  return settings;
}

ModemControl Uart8250::modemControl() const {
  if (inLoopback()) {
    return ModemControl{};  // the outputs are held inactive while looped back
  }
  return ModemControl{
      .dataTerminalReady = (modemControl_ & dataTerminalReady) != 0,
      .requestToSend = (modemControl_ & requestToSend) != 0,
      .out1 = (modemControl_ & out1) != 0,
      .out2 = (modemControl_ & out2) != 0,
  };
}

// In loopback the program's own outputs come back as its inputs. The far end's levels stay in
// inputs_ meanwhile and show again once loopback ends.
ModemInputs Uart8250::effectiveInputs() const {
  if (!inLoopback()) {
    return inputs_;
  }
  return ModemInputs{
      .clearToSend = (modemControl_ & requestToSend) != 0,
      .dataSetReady = (modemControl_ & dataTerminalReady) != 0,
      .dataCarrierDetect = (modemControl_ & out2) != 0,
      .ringIndicator = (modemControl_ & out1) != 0,
  };
}

std::uint8_t Uart8250::modemStatusRegister() const {
  const ModemInputs levels = effectiveInputs();
  std::uint8_t value = modemStatusDeltas_;
  value |= levels.clearToSend ? clearToSend : 0;
  value |= levels.dataSetReady ? dataSetReady : 0;
  value |= levels.ringIndicator ? ringIndicator : 0;
  value |= levels.dataCarrierDetect ? dataCarrierDetect : 0;
  return value;
}

// Reports one cause at a time, in falling priority. A lower one stays recorded and shows up once
// those above it are cleared.
std::uint8_t Uart8250::currentInterruptCause() const {
  if ((interruptEnable_ & receiverLineStatusInterrupt) && (lineStatus_ & lineErrorMask)) {
    return receiverLineStatusCause;
  }
  if ((interruptEnable_ & receivedDataAvailable) && (lineStatus_ & dataReady)) {
    return receivedDataCause;
  }
  if ((interruptEnable_ & transmitHoldingEmptyInterrupt) && transmitEmptyPending_) {
    return transmitHoldingEmptyCause;
  }
  if ((interruptEnable_ & modemStatusInterrupt) && (modemStatusDeltas_ & modemStatusDeltaMask)) {
    return modemStatusCause;
  }
  return noInterruptPending;
}

bool Uart8250::interruptLevel() const {
  const bool requesting = !(currentInterruptCause() & noInterruptPending);
  // OUT2 gates the interrupt line, not the cause: with OUT2 off, the identification register still
  // names a pending cause while the line stays low.
  const bool gated = (modemControl_ & out2) && !inLoopback();
  return requesting && gated;
}

// Must run after any change to the enables, the status bits or OUT2. The line stays high while any
// enabled cause remains, so a second cause makes no new rising edge, and an edge-triggered
// controller sees one only after all have been cleared.
void Uart8250::updateInterrupt() {
  const bool level = interruptLevel();
  if (level != interrupt_.high()) {
    driveInterruptLine(level);
  }
}

// Apart from the test above, which runs at every register access, so that its path stays short.
void Uart8250::driveInterruptLine(bool level) {
  interrupt_.set(level);
  if (trace_) {
    trace_->interruptChanged(clock_.now(), level);
  }
}

std::uint8_t Uart8250::peekPort(std::uint16_t port) const {
  switch (port - base_) {
    case receiveBuffer:
      return divisorLatchSelected() ? divisorLow_ : receiveBuffer_;
    case interruptEnable:
      return divisorLatchSelected() ? divisorHigh_ : interruptEnable_;
    case uart::interruptIdentification:
      return currentInterruptCause();
    case lineControl:
      return lineControl_;
    // The qualifier is needed because inside the class the plain name finds the member function
    // modemControl().
    case uart::modemControl:
      return modemControl_;
    case lineStatus:
      return lineStatus_;
    case modemStatus:
      return modemStatusRegister();
    default:
      return 0xFF;
  }
}

std::uint8_t Uart8250::readPort(std::uint16_t port) {
  // Taken before the side effects below, which clear the very bits being returned.
  const std::uint8_t value = peekPort(port);
  switch (port - base_) {
    case receiveBuffer:
      if (!divisorLatchSelected()) {
        lineStatus_ &= static_cast<std::uint8_t>(~dataReady);
      }
      break;
    case uart::interruptIdentification:
      // Reading the identification register withdraws the transmit cause only if that is what it
      // reported. If a higher cause hid it, it stays pending and is reported later.
      if (value == transmitHoldingEmptyCause) {
        transmitEmptyPending_ = false;
      }
      break;
    case lineStatus:
      // The error bits go, but dataReady stays until the byte itself is read.
      lineStatus_ &= static_cast<std::uint8_t>(~lineErrorMask);
      break;
    case modemStatus:
      modemStatusDeltas_ = 0;
      break;
    default:
      break;
  }
  updateInterrupt();
  return value;
}

bool Uart8250::readChangesNothing(std::uint16_t port) const {
  const bool emptyBuffer =
      port - base_ == receiveBuffer && (divisorLatchSelected() || !(lineStatus_ & dataReady));
  // readPort ends in updateInterrupt, so the read is without effect only if the line already has
  // the level it should have.
  return emptyBuffer && interruptLevel() == interrupt_.high();
}

void Uart8250::writePort(std::uint16_t port, std::uint8_t value) {
  switch (port - base_) {
    case transmitHolding:
      if (divisorLatchSelected()) {
        // The far end does not hear of a new divisor here, but when writeLineControl closes the
        // latch.
        divisorLow_ = value;
      } else {
        writeTransmitHolding(value);
      }
      break;
    case interruptEnable:
      if (divisorLatchSelected()) {
        divisorHigh_ = value;
      } else {
        writeInterruptEnable(value);
      }
      break;
    case lineControl:
      writeLineControl(value);
      break;
    case uart::modemControl:
      writeModemControl(value);
      break;
    default:
      break;  // IIR, LSR and MSR are read-only; the 8250 has no FIFO control
  }
  updateInterrupt();
}

void Uart8250::writeTransmitHolding(std::uint8_t value) {
  transmitHolding_ = value;
  // Cleared before startShifting, which sets it again when the transmitter is idle and the byte
  // moves on at once. While a frame is being sent, the byte waits here and the cause stays clear
  // until that frame ends.
  transmitEmptyPending_ = false;
  lineStatus_ &= static_cast<std::uint8_t>(~(transmitHoldingEmpty | transmitterEmpty));
  if (!shifting_) {
    startShifting(clock_.now());
  }
}

void Uart8250::writeInterruptEnable(std::uint8_t value) {
  const std::uint8_t before = interruptEnable_;
  interruptEnable_ = value & 0x0F;
  const bool transmitEnabled = interruptEnable_ & transmitHoldingEmptyInterrupt;
  if (!transmitEnabled) {
    transmitEmptyPending_ = false;
  } else if (!(before & transmitHoldingEmptyInterrupt) && (lineStatus_ & transmitHoldingEmpty)) {
    transmitEmptyPending_ = true;
  }
}

void Uart8250::writeLineControl(std::uint8_t value) {
  const bool breakBefore = lineControl_ & setBreak;
  lineControl_ = value;
  if (trace_ && breakBefore != ((value & setBreak) != 0)) {
    trace_->transmitBreak(clock_.now(), !breakBefore);
  }
  // Only a frame with the latch closed is a setting; the steps in between are not.
  if (divisorLatchSelected()) {
    return;
  }
  const LineSettings settings = lineSettings();
  // Opening and closing the latch without changing anything is not announced. The break bit is
  // part of the settings, so a break is.
  if (settings != announcedSettings_) {
    announcedSettings_ = settings;
    if (line_) {
      line_->lineSettingsChanged(clock_.now(), settings);
    }
    if (trace_) {
      trace_->lineSettingsChanged(clock_.now(), settings);
    }
  }
}

void Uart8250::writeModemControl(std::uint8_t value) {
  const std::uint8_t before = modemControl_;
  // Both views are taken before the register changes, since the loopback bit alone can alter the
  // outputs and the inputs.
  const ModemControl lineBefore = modemControl();
  const ModemInputs inputsBefore = effectiveInputs();
  modemControl_ = value & modemControlMask;
  constexpr std::uint8_t recorded = dataTerminalReady | requestToSend | out2;
  // The recorder gets the register's bits even in loopback, whereas the far end and the trace get
  // the line's view, where entering loopback looks like all outputs dropping.
  if (recorder_ && ((before ^ modemControl_) & recorded)) {
    recorder_->controlChanged(ControlChange{
        .at = clock_.now(),
        .dataTerminalReady = (modemControl_ & dataTerminalReady) != 0,
        .requestToSend = (modemControl_ & requestToSend) != 0,
        .out2 = (modemControl_ & out2) != 0,
    });
  }
  const ModemControl lineNow = modemControl();
  if (lineNow != lineBefore) {
    if (line_) {
      line_->modemControlChanged(clock_.now(), lineNow);
    }
    if (trace_) {
      trace_->modemControlChanged(clock_.now(), lineNow);
    }
  }
  // Needed on each write: in loopback the outputs feed the inputs, and the call also updates the
  // interrupt line for a changed OUT2.
  noteInputChange(inputsBefore);
}

// The frame length is fixed by the settings at its start, so reprogramming the line during a frame
// does not move its end. For 8 data bits, no parity and 1 stop bit at 9600 bits per second that is
// 10 bits, about 1.04 ms.
void Uart8250::startShifting(Nanoseconds start) {
  transmitShift_ = transmitHolding_;
  shifting_ = true;
  lineStatus_ |= transmitHoldingEmpty;
  lineStatus_ &= static_cast<std::uint8_t>(~transmitterEmpty);
  transmitEmptyPending_ = true;
  const LineSettings settings = lineSettings();
  shiftEnd_ = start + settings.frameTime();
  if (trace_ && !inLoopback()) {
    trace_->transmitStarted(start, transmitShift_, settings);
  }
  shiftTimer_.schedule(shiftEnd_, [this] { shiftingDone(); });
}

void Uart8250::shiftingDone() {
  const std::uint8_t byte = transmitShift_;
  shifting_ = false;
  // Loopback is tested when the frame ends, so a switch during the frame decides where the byte
  // goes.
  if (inLoopback()) {
    loadReceiveBuffer(byte, 0);
  } else {
    if (recorder_) {
      recorder_->byteSent(SentByte{shiftEnd_, byte});
    }
    if (line_) {
      line_->byteSent(shiftEnd_, byte);
    }
  }
  // A byte was written during the frame. Starting from shiftEnd_ instead of the clock keeps frames
  // back to back.
  if (!(lineStatus_ & transmitHoldingEmpty)) {
    startShifting(shiftEnd_);  // the next start bit follows the stop bit
  } else {
    lineStatus_ |= transmitterEmpty;
  }
  updateInterrupt();
}

void Uart8250::loadReceiveBuffer(std::uint8_t byte, std::uint8_t errors) {
  // The previous byte was not read in time: the new one replaces it and the overrun is flagged
  // along with any other error.
  if (lineStatus_ & dataReady) {
    errors |= overrunError;
  }
  receiveBuffer_ = byte;
  // Errors are added to those already there and stay until the line status register is read.
  lineStatus_ |= static_cast<std::uint8_t>(dataReady | errors);
  updateInterrupt();
}

void Uart8250::receiveByte(std::uint8_t byte, ReceiveErrors errors) {
  if (recorder_) {
    recorder_->byteReceived(ReceivedByte{clock_.now(), byte});
  }
  const LineSettings settings = lineSettings();
  // Keeps the bits the programmed frame carries: with 7 data bits the mask is 7Fh, so C1h arrives
  // as 41h.
  const std::uint8_t dataMask = static_cast<std::uint8_t>((1u << settings.dataBits) - 1);
  if (trace_) {
    trace_->received(clock_.now(), byte & dataMask, errors,
                     settings);  // the pin, looped back or not
  }
  if (inLoopback()) {
    return;  // the receiver listens to the transmitter only
  }
  std::uint8_t flags = 0;
  flags |= errors.parity ? parityError : 0;
  flags |= errors.framing ? framingError : 0;
  loadReceiveBuffer(byte & dataMask, flags);
}

void Uart8250::receiveBreak() {
  if (trace_) {
    trace_->receivedBreak(clock_.now(), lineSettings());
  }
  if (!inLoopback()) {
    // A break arrives as a zero byte with its own flag, and sets dataReady like any other byte.
    loadReceiveBuffer(0, breakInterrupt);
  }
}

void Uart8250::setModemInputs(const ModemInputs& inputs) {
  if (recorder_) {
    recorder_->inputsSet(InputChange{clock_.now(), inputs});
  }
  // Taken before inputs_ changes. In loopback both views come from the control register, so the
  // far end's change leaves no delta.
  const ModemInputs before = effectiveInputs();
  if (trace_ && inputs != inputs_) {
    trace_->modemInputsChanged(clock_.now(), inputs);
  }
  inputs_ = inputs;
  noteInputChange(before);
}

void Uart8250::noteInputChange(const ModemInputs& before) {
  const ModemInputs now = effectiveInputs();
  if (now.clearToSend != before.clearToSend) {
    // Deltas add up until the modem status register is read, so a line that went up and down again
    // still shows a change.
    modemStatusDeltas_ |= deltaClearToSend;
  }
  if (now.dataSetReady != before.dataSetReady) {
    modemStatusDeltas_ |= deltaDataSetReady;
  }
  if (now.dataCarrierDetect != before.dataCarrierDetect) {
    modemStatusDeltas_ |= deltaDataCarrierDetect;
  }
  // Ring is noted on its falling edge only; the start of a ring shows in the level but raises no
  // modem status cause.
  if (before.ringIndicator && !now.ringIndicator) {
    modemStatusDeltas_ |= trailingEdgeRingIndicator;
  }
  updateInterrupt();
}

}  // namespace varno
