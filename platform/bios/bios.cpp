#include "platform/bios/bios.h"

#include "platform/bios/data_area.h"
#include "platform/pc.h"

namespace varno {

namespace {
constexpr std::uint8_t pcAtModel = 0xFC;
static_assert(serialPortCount <= bda::comPortSlots, "the BIOS data area lists four serial ports");
}  // namespace

void Bios::powerOn() {
  ignoreHandler_ = pc_.cpu.registerCode(biosCodeSegment, "BIOS IRET", [](Registers&) {});
  for (int number = 0; number < 256; ++number) {
    pc_.cpu.setVector(static_cast<std::uint8_t>(number), ignoreHandler_);
  }
  Memory& memory = pc_.memory;
  // Each card in its own slot of the table, 0 where there is none.
  std::uint16_t serialCount = 0;
  for (std::size_t index = 0; index < serialPortCount; ++index) {
    const Uart8250* uart = pc_.serialPort(static_cast<int>(index + 1));
    memory.writeWord(static_cast<std::uint32_t>(bda::comPorts + 2 * index),
                     uart ? uart->base() : 0);
    serialCount = static_cast<std::uint16_t>(serialCount + (uart ? 1 : 0));
  }
  // Equipment word: initial video mode 80x25 colour (or mono), serial port count in bits 9-11.
  const std::uint16_t videoBits = pc_.config.adapter == VideoAdapter::mda ? 0x30 : 0x20;
  memory.writeWord(bda::equipment, static_cast<std::uint16_t>(videoBits | (serialCount << 9)));
  memory.writeByte(bda::modelByte, pcAtModel);
  video.powerOn();
  keyboard.powerOn();
  timer.powerOn();
}

}  // namespace varno
