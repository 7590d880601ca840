#include "platform/bios/bios.h"

#include "platform/bios/data_area.h"
#include "platform/pc.h"

namespace varno {

namespace {
constexpr std::uint8_t pcAtModel = 0xFC;
}

void Bios::powerOn() {
  ignoreHandler_ = pc_.cpu.registerCode(biosCodeSegment, "BIOS IRET", [](Registers&) {});
  for (int number = 0; number < 256; ++number) {
    pc_.cpu.setVector(static_cast<std::uint8_t>(number), ignoreHandler_);
  }
  Memory& memory = pc_.memory;
  memory.writeWord(bda::comPorts, pc_.config.com1Present ? pc_.com1.base() : 0);
  memory.writeWord(bda::comPorts + 2, pc_.config.com2Present ? pc_.com2.base() : 0);
  const std::uint16_t serialCount =
      static_cast<std::uint16_t>((pc_.config.com1Present ? 1 : 0) + (pc_.config.com2Present ? 1 : 0));
  // Equipment word: initial video mode 80x25 colour (or mono), serial port count in bits 9-11.
  const std::uint16_t videoBits = pc_.config.adapter == VideoAdapter::mda ? 0x30 : 0x20;
  memory.writeWord(bda::equipment, static_cast<std::uint16_t>(videoBits | (serialCount << 9)));
  memory.writeByte(bda::modelByte, pcAtModel);
  video.powerOn();
  keyboard.powerOn();
  timer.powerOn();
}

}  // namespace varno
