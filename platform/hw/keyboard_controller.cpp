#include "platform/hw/keyboard_controller.h"

#include "platform/pc.h"

namespace varno {

void KeyboardController::attachPorts() {}

void KeyboardController::receiveScanCode(std::uint8_t) {}

std::uint8_t KeyboardController::readPort(std::uint16_t port) { return peekPort(port); }

void KeyboardController::writePort(std::uint16_t, std::uint8_t) {}

std::uint8_t KeyboardController::peekPort(std::uint16_t) const { return 0xFF; }

}  // namespace varno
