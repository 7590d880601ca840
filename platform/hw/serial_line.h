#pragma once
// The far end of a serial line, and what it sees of the UART.
//
// A UART's far end (the built-in modem, a scripted peer, a real tty) implements SerialLine: the
// UART tells it each byte that has left, each change of its control outputs and each change of
// the line speed or frame. The far end drives the UART through SerialLinePort: bytes that have
// arrived (with their line errors), a break, and the levels of CTS, DSR, DCD and RI.
//
// LineTransmitter is the far end's sending half: it queues bytes and hands them to the UART one
// frame time apart, so a far end never sends faster than the line allows.

#include <cstdint>
#include <deque>

#include "platform/clock.h"
#include "platform/scheduler.h"

namespace varno {

enum class Parity : std::uint8_t { none, odd, even, mark, space };

// Speed and frame as the UART is programmed. The 8250's clock is 1.8432 MHz divided by 16.
struct LineSettings {
  static constexpr std::uint32_t clockRateHz = 115200;

  std::uint32_t divisor = 65536;  // a latch of 0 divides by 65536
  std::uint8_t dataBits = 5;
  Parity parity = Parity::none;
  std::uint8_t stopHalfBits = 2;  // 2 = 1, 3 = 1.5, 4 = 2 stop bits
  bool breakOn = false;

  std::uint32_t bitRate() const { return clockRateHz / divisor; }
  // Start bit, data bits, parity bit and stop bits.
  Nanoseconds frameTime() const;
  bool operator==(const LineSettings&) const = default;
};

// The UART's control outputs.
struct ModemControl {
  bool dataTerminalReady = false;
  bool requestToSend = false;
  bool out1 = false;
  bool out2 = false;
  bool operator==(const ModemControl&) const = default;
};

// The modem lines the far end drives.
struct ModemInputs {
  bool clearToSend = false;
  bool dataSetReady = false;
  bool dataCarrierDetect = false;
  bool ringIndicator = false;
  bool operator==(const ModemInputs&) const = default;
};

// What went wrong with a received frame.
struct ReceiveErrors {
  bool parity = false;
  bool framing = false;
};

// The UART as its far end sees it.
class SerialLinePort {
 public:
  virtual ~SerialLinePort() = default;
  // A frame has just ended on the receive line.
  virtual void receiveByte(std::uint8_t byte, ReceiveErrors errors = {}) = 0;
  // The receive line was held at spacing for longer than a frame.
  virtual void receiveBreak() = 0;
  virtual void setModemInputs(const ModemInputs& inputs) = 0;
  virtual ModemInputs modemInputs() const = 0;
  virtual LineSettings lineSettings() const = 0;
  // The control outputs as they appear on the line.
  virtual ModemControl modemControl() const = 0;
};

// The far end, as the UART sees it. Connected with Uart8250::connect; the far end must outlive
// the machine's run or be disconnected first.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // The last stop bit of `byte` has left at `at`.
  virtual void byteSent(Nanoseconds at, std::uint8_t byte) = 0;
  virtual void modemControlChanged(Nanoseconds at, const ModemControl& control) = 0;
  virtual void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) = 0;
};

// The sending half of a far end: bytes reach the UART one frame time apart, at the speed and
// frame the UART is programmed for.
class LineTransmitter {
 public:
  LineTransmitter(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& port)
      : clock_(clock), port_(port), frameTimer_(scheduler) {}
  LineTransmitter(const LineTransmitter&) = delete;
  LineTransmitter& operator=(const LineTransmitter&) = delete;

  void send(std::uint8_t byte, ReceiveErrors errors = {});
  void sendBreak();
  // Bytes queued and not yet arrived.
  std::size_t queued() const { return queue_.size(); }
  void clear();

 private:
  struct Frame {
    std::uint8_t byte = 0;
    ReceiveErrors errors;
    bool isBreak = false;
  };
  void startNext(Nanoseconds start);
  void frameEnded();

  const ClockEndpoint& clock_;
  SerialLinePort& port_;
  Timer frameTimer_;
  std::deque<Frame> queue_;
  bool sending_ = false;
  Nanoseconds frameEnd_ = 0;
};

}  // namespace varno
