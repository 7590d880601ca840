#include "platform/hw/keyboard_controller.h"

#include <utility>

namespace varno {

KeyboardController::KeyboardController(IoBus& bus, InterruptLine& irq1, std::function<void()> input)
    : irq1_(irq1), input_(std::move(input)) {
  bus.map(dataPort, dataPort, *this);
}

void KeyboardController::receiveScanCode(std::uint8_t code) {
  if (!presented_) {
    present(code);
  } else if (waiting_.size() < bufferSize) {
    waiting_.push_back(code);
  }
  input_();
}

void KeyboardController::present(std::uint8_t code) {
  data_ = code;
  presented_ = true;
  // A fresh edge for every byte: the controller latches edges, not levels.
  irq1_.pulse();
}

void KeyboardController::acknowledge() {
  if (!presented_) {
    return;
  }
  presented_ = false;
  irq1_.set(false);
  if (!waiting_.empty()) {
    const std::uint8_t next = waiting_.front();
    waiting_.pop_front();
    present(next);
  }
}

// The data port only reads on the PC/XT.
void KeyboardController::writePort(std::uint16_t, std::uint8_t) {}

std::uint8_t KeyboardController::peekPort(std::uint16_t) const {
  return data_;
}

}  // namespace varno
