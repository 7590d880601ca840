// The keyboard controller under any sequence of bytes from the keyboard, acknowledges, port
// reads and writes. Besides what the sanitizers catch: a read returns what peek showed; the
// bytes presented at port 60h are the bytes the keyboard sent, in order, less only those that
// found its buffer full; each is presented with a rising edge on IRQ 1.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_machine.h"

namespace {

using namespace varno;
using varno::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  fuzz::FuzzMachine machine;
  KeyboardController& keyboard = machine.pc.keyboard;
  Pic8259& pic = machine.pc.pic;
  // The bytes sent and not yet presented, as the keyboard must keep them.
  std::deque<std::uint8_t> expected;
  bool presentedExpected = false;
  while (!input.empty()) {
    const std::uint8_t operation = input.byte();
    switch (operation % 4) {
      case 0: {
        const std::uint8_t code = input.byte();
        const bool bufferFull = keyboard.bytesWaiting() == KeyboardController::bufferSize;
        keyboard.receiveScanCode(code);
        if (!presentedExpected) {
          presentedExpected = true;
          check(keyboard.peekPort(KeyboardController::dataPort) == code,
                "a byte sent while none is presented is presented at once");
          check(pic.requests() & 1u << Pc::keyboardIrq, "and requests IRQ 1");
        } else if (!bufferFull) {
          expected.push_back(code);
        }
        break;
      }
      case 1:
        keyboard.acknowledge();
        presentedExpected = !expected.empty();
        if (presentedExpected) {
          check(keyboard.peekPort(KeyboardController::dataPort) == expected.front(),
                "the next byte presented is the next one kept");
          check(pic.requests() & 1u << Pc::keyboardIrq, "and requests IRQ 1");
          expected.pop_front();
        }
        break;
      case 2: {
        const std::uint8_t shown = keyboard.peekPort(KeyboardController::dataPort);
        check(keyboard.readPort(KeyboardController::dataPort) == shown,
              "a read returns what peek showed");
        break;
      }
      default:
        // The CPU takes the request, so that the next byte's edge is a fresh one.
        pic.acknowledge();
        pic.writePort(Pic8259::commandPort, Pic8259::endOfInterrupt);
        keyboard.writePort(KeyboardController::dataPort, input.byte());
        break;
    }
    check(keyboard.bytePresented() == presentedExpected, "a byte is presented while one is due");
    check(keyboard.bytesWaiting() == expected.size(), "the keyboard keeps what it can hold");
  }
  return 0;
}
