#pragma once
// An 8250 UART at `base` (registers base+0 to base+6) on one interrupt line.
//
// Quirks kept from the chip:
// - No FIFO: one receive buffer; a byte that arrives before the previous one was read replaces
//   it and sets overrun.
// - The interrupt output reaches the PIC only while OUT2 is set (the PC's gate on the card),
//   and never in loopback, where OUT2 is internal.
// - The transmitter-empty cause is latched: it arises when the holding register empties or
//   when its enable bit is set with the register already empty, and goes away when IIR is read
//   while it is the cause shown, or when the holding register is written.
// - A write to the holding register with the shift register idle moves the byte on at once, so
//   the register is empty again and the cause arises again.
//
// Bytes leave and arrive one frame time apart (start, data, parity and stop bits at the rate
// the divisor sets). The UART keeps no history: a recorder, when one is set, hears every byte
// that leaves and arrives and every change of DTR, RTS and OUT2, with their times, for tests
// and reports; a trace sink, when one is set, hears every change of its pins.

#include <cstdint>

#include "platform/clock.h"
#include "platform/hw/interrupt_line.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/io_device.h"
#include "platform/hw/serial_line.h"
#include "platform/scheduler.h"
#include "platform/trace_sink.h"

namespace varno {

namespace uart {
// Register offsets from the base address.
inline constexpr std::uint16_t receiveBuffer = 0;    // read, DLAB clear
inline constexpr std::uint16_t transmitHolding = 0;  // write, DLAB clear
inline constexpr std::uint16_t divisorLow = 0;       // DLAB set
inline constexpr std::uint16_t interruptEnable = 1;  // DLAB clear
inline constexpr std::uint16_t divisorHigh = 1;      // DLAB set
inline constexpr std::uint16_t interruptIdentification = 2;
inline constexpr std::uint16_t lineControl = 3;
inline constexpr std::uint16_t modemControl = 4;
inline constexpr std::uint16_t lineStatus = 5;
inline constexpr std::uint16_t modemStatus = 6;
inline constexpr std::uint16_t registerCount = 7;

// Interrupt enable register.
inline constexpr std::uint8_t receivedDataAvailable = 0x01;
inline constexpr std::uint8_t transmitHoldingEmptyInterrupt = 0x02;
inline constexpr std::uint8_t receiverLineStatusInterrupt = 0x04;
inline constexpr std::uint8_t modemStatusInterrupt = 0x08;

// Interrupt identification register.
inline constexpr std::uint8_t noInterruptPending = 0x01;
inline constexpr std::uint8_t interruptCauseMask = 0x06;
inline constexpr std::uint8_t modemStatusCause = 0x00;
inline constexpr std::uint8_t transmitHoldingEmptyCause = 0x02;
inline constexpr std::uint8_t receivedDataCause = 0x04;
inline constexpr std::uint8_t receiverLineStatusCause = 0x06;

// Line control register.
inline constexpr std::uint8_t wordLengthMask = 0x03;
inline constexpr std::uint8_t extraStopBits = 0x04;
inline constexpr std::uint8_t parityEnable = 0x08;
inline constexpr std::uint8_t evenParitySelect = 0x10;
inline constexpr std::uint8_t stickParity = 0x20;
inline constexpr std::uint8_t setBreak = 0x40;
inline constexpr std::uint8_t divisorLatchAccess = 0x80;

// Modem control register.
inline constexpr std::uint8_t dataTerminalReady = 0x01;
inline constexpr std::uint8_t requestToSend = 0x02;
inline constexpr std::uint8_t out1 = 0x04;
inline constexpr std::uint8_t out2 = 0x08;
inline constexpr std::uint8_t loopback = 0x10;
inline constexpr std::uint8_t modemControlMask = 0x1F;

// Line status register.
inline constexpr std::uint8_t dataReady = 0x01;
inline constexpr std::uint8_t overrunError = 0x02;
inline constexpr std::uint8_t parityError = 0x04;
inline constexpr std::uint8_t framingError = 0x08;
inline constexpr std::uint8_t breakInterrupt = 0x10;
inline constexpr std::uint8_t transmitHoldingEmpty = 0x20;
inline constexpr std::uint8_t transmitterEmpty = 0x40;
inline constexpr std::uint8_t lineErrorMask =
    overrunError | parityError | framingError | breakInterrupt;

// Modem status register.
inline constexpr std::uint8_t deltaClearToSend = 0x01;
inline constexpr std::uint8_t deltaDataSetReady = 0x02;
inline constexpr std::uint8_t trailingEdgeRingIndicator = 0x04;
inline constexpr std::uint8_t deltaDataCarrierDetect = 0x08;
inline constexpr std::uint8_t modemStatusDeltaMask = 0x0F;
inline constexpr std::uint8_t clearToSend = 0x10;
inline constexpr std::uint8_t dataSetReady = 0x20;
inline constexpr std::uint8_t ringIndicator = 0x40;
inline constexpr std::uint8_t dataCarrierDetect = 0x80;
}  // namespace uart

class Uart8250 final : public IoDevice, public SerialLinePort {
 public:
  struct SentByte {
    Nanoseconds at = 0;  // when its last stop bit left
    std::uint8_t byte = 0;
  };
  struct ControlChange {
    Nanoseconds at = 0;
    bool dataTerminalReady = false;
    bool requestToSend = false;
    bool out2 = false;
  };
  // What the far end did, as the line carried it (for the host's run report).
  struct ReceivedByte {
    Nanoseconds at = 0;  // when its frame ended
    std::uint8_t byte = 0;
  };
  struct InputChange {
    Nanoseconds at = 0;
    ModemInputs inputs;  // all four lines after the change
  };
  // What a record of the run hears (report/serial_recorder keeps it).
  class Recorder {
   public:
    virtual ~Recorder() = default;
    // Not looped back.
    virtual void byteSent(const SentByte& byte) = 0;
    // All of its bits, as the far end sent them, looped back or not.
    virtual void byteReceived(const ReceivedByte& byte) = 0;
    virtual void controlChanged(const ControlChange& change) = 0;
    // Each time the far end sets them, changed or not.
    virtual void inputsSet(const InputChange& inputs) = 0;
  };

  // Mapped at `base` to `base`+6, raising `interrupt`; bytes take their frame time on `clock`.
  Uart8250(IoBus& bus, std::uint16_t base, InterruptLine& interrupt, Scheduler& scheduler,
           const ClockEndpoint& clock);
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  std::uint16_t base() const { return base_; }

  // Plugs a far end into the line (nullptr unplugs it). With nothing connected CTS, DSR, DCD
  // and RI read off.
  void connect(SerialLine* line);
  // Reports every change of the pins to `sink` (nullptr stops), starting with their levels now.
  void setTraceSink(SerialTraceSink* sink);

  // Tells `recorder` of what happens from now on (nullptr stops); beside a trace sink or not.
  void setRecorder(Recorder* recorder) { recorder_ = recorder; }

  std::uint8_t readPort(std::uint16_t port) override;
  // The receive buffer with no byte in it, or the divisor latch.
  bool readChangesNothing(std::uint16_t port) const override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

  void receiveByte(std::uint8_t byte, ReceiveErrors errors = {}) override;
  void receiveBreak() override;
  void setModemInputs(const ModemInputs& inputs) override;
  ModemInputs modemInputs() const override { return inputs_; }
  LineSettings lineSettings() const override;
  ModemControl modemControl() const override;

 private:
  bool divisorLatchSelected() const { return lineControl_ & uart::divisorLatchAccess; }
  // What the interrupt line should be, from the registers.
  bool interruptLevel() const;
  bool inLoopback() const { return modemControl_ & uart::loopback; }
  std::uint8_t currentInterruptCause() const;
  std::uint8_t modemStatusRegister() const;
  // The one place that decides the interrupt identification and drives the PIC line.
  void updateInterrupt();
  [[gnu::noinline]] void driveInterruptLine(bool level);

  void writeTransmitHolding(std::uint8_t value);
  void writeInterruptEnable(std::uint8_t value);
  void writeLineControl(std::uint8_t value);
  void writeModemControl(std::uint8_t value);
  void startShifting(Nanoseconds start);
  void shiftingDone();
  void loadReceiveBuffer(std::uint8_t byte, std::uint8_t errors);
  // The modem status levels as the chip sees them: the far end's, or its own outputs in loopback.
  ModemInputs effectiveInputs() const;
  void noteInputChange(const ModemInputs& before);

  std::uint16_t base_;
  InterruptOutput interrupt_;
  Timer shiftTimer_;
  const ClockEndpoint& clock_;
  SerialLine* line_ = nullptr;

  std::uint8_t receiveBuffer_ = 0;
  std::uint8_t transmitHolding_ = 0;
  std::uint8_t transmitShift_ = 0;
  std::uint8_t divisorLow_ = 0;
  std::uint8_t divisorHigh_ = 0;
  std::uint8_t interruptEnable_ = 0;
  std::uint8_t lineControl_ = 0;
  std::uint8_t modemControl_ = 0;
  std::uint8_t lineStatus_ = uart::transmitHoldingEmpty | uart::transmitterEmpty;
  std::uint8_t modemStatusDeltas_ = 0;
  ModemInputs inputs_;
  // Hidden state: the latched transmitter-empty cause, and the shift register at work.
  bool transmitEmptyPending_ = false;
  bool shifting_ = false;
  Nanoseconds shiftEnd_ = 0;
  // What the far end was last told, so it hears only real changes.
  LineSettings announcedSettings_;
  SerialTraceSink* trace_ = nullptr;
  Recorder* recorder_ = nullptr;
};

}  // namespace varno
