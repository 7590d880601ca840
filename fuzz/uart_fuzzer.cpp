// The 8250 UART under any sequence of register writes and reads, received bytes, breaks,
// modem-line changes and passing time. Besides what the sanitizers catch: a read returns what
// the side-effect-free peek showed; the interrupt line is raised exactly while a cause is shown
// and OUT2 lets it through outside loopback; the transmitter is never empty while its holding
// register is full; the far end hears each byte once, in time order and never ahead of time,
// and hears of a control or setting change only when something changed.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_machine.h"
#include "report/serial_recorder.h"

namespace {

using namespace varno;
using varno::fuzz::check;

class CheckingFarEnd final : public SerialLine {
 public:
  explicit CheckingFarEnd(const ClockEndpoint& clock) : clock_(clock) {}

  void byteSent(Nanoseconds at, std::uint8_t) override {
    check(at <= clock_.now(), "a byte is heard only once its stop bit has left");
    check(at >= lastSentAt_, "bytes are heard in the order they left");
    lastSentAt_ = at;
    ++bytesHeard;
  }
  void modemControlChanged(Nanoseconds, const ModemControl& control) override {
    check(!control_ || control != *control_, "a control change changes something");
    control_ = control;
  }
  void lineSettingsChanged(Nanoseconds, const LineSettings& settings) override {
    check(!settings_ || settings != *settings_, "a new setting differs from the last one");
    settings_ = settings;
  }

  std::size_t bytesHeard = 0;

 private:
  const ClockEndpoint& clock_;
  Nanoseconds lastSentAt_ = 0;
  std::optional<ModemControl> control_;
  std::optional<LineSettings> settings_;
};

void checkState(const Uart8250& port, const InterruptLine& line, const CheckingFarEnd& farEnd,
                const report::SerialRecorder& record) {
  const std::uint16_t base = port.base();
  const std::uint8_t identification = port.peekPort(base + uart::interruptIdentification);
  const std::uint8_t control = port.peekPort(base + uart::modemControl);
  const std::uint8_t status = port.peekPort(base + uart::lineStatus);
  const bool causeShown = !(identification & uart::noInterruptPending);
  const bool gated = (control & uart::out2) && !(control & uart::loopback);
  check(line.high() == (causeShown && gated),
        "the interrupt line follows the cause shown, gated by OUT2 outside loopback");
  check(!(status & uart::transmitterEmpty) || (status & uart::transmitHoldingEmpty),
        "an empty transmitter has an empty holding register");
  check(farEnd.bytesHeard == record.sent().size(), "the far end hears every byte sent once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  fuzz::FuzzMachine machine;
  Uart8250& port = *machine.pc.serialPort(1);
  InterruptLine& line = machine.pc.pic.input(standardSerialPorts[0].irq);
  report::SerialRecorder record(port);
  CheckingFarEnd farEnd(machine.clock);
  port.connect(&farEnd);
  const std::uint16_t base = port.base();
  while (!input.empty()) {
    const std::uint8_t operation = input.byte();
    switch (operation % 6) {
      case 0:
        port.writePort(static_cast<std::uint16_t>(base + operation / 6 % uart::registerCount),
                       input.byte());
        break;
      case 1: {
        const auto offset = static_cast<std::uint16_t>(base + operation / 6 % uart::registerCount);
        const std::uint8_t shown = port.peekPort(offset);
        check(port.readPort(offset) == shown, "a read returns what peek showed");
        break;
      }
      case 2:
        port.receiveByte(input.byte(), ReceiveErrors{.parity = (operation & 0x40) != 0,
                                                     .framing = (operation & 0x80) != 0});
        break;
      case 3:
        port.receiveBreak();
        break;
      case 4:
        port.setModemInputs(ModemInputs{.clearToSend = (operation & 0x08) != 0,
                                        .dataSetReady = (operation & 0x10) != 0,
                                        .dataCarrierDetect = (operation & 0x20) != 0,
                                        .ringIndicator = (operation & 0x40) != 0});
        break;
      default:
        // Up to 6.5 s: a frame at 300 bit/s takes 33 ms, at the slowest divisor 6 s.
        machine.passTime(input.word() * 100'000ull);
        break;
    }
    checkState(port, line, farEnd, record);
  }
  port.connect(nullptr);
  return 0;
}
