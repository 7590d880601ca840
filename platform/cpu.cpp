#include "platform/cpu.h"

namespace varno {

FarPtr Cpu::vector(std::uint8_t number) const {
  const std::uint32_t entry = number * 4u;
  const std::uint16_t offset = memory_.readWord(entry);
  const std::uint16_t segment = memory_.readWord(entry + 2);
  return farPtr(segment, offset);
}

void Cpu::setVector(std::uint8_t number, FarPtr address) {
  const std::uint32_t entry = number * 4u;
  memory_.writeWord(entry, offsetOf(address));
  memory_.writeWord(entry + 2, segmentOf(address));
}

FarPtr Cpu::registerCode(std::uint16_t segment, std::string name, CodeRoutine routine) {
  // Entry points 16 bytes apart, as if each routine were a small paragraph-aligned stub.
  std::uint16_t& offset = nextOffset_[segment];
  offset = static_cast<std::uint16_t>(offset + 0x10);
  const FarPtr address = farPtr(segment, offset);
  code_[address] = Code{std::move(name), std::move(routine)};
  return address;
}

void Cpu::runCode(FarPtr address, Registers& registers) {
  const auto found = code_.find(address);
  if (found == code_.end()) {
    return;
  }
  // Copy: the routine may replace its own registration (a handler re-hooking a vector).
  const CodeRoutine routine = found->second.routine;
  routine(registers);
}

}  // namespace varno
