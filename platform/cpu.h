#pragma once
// The modelled CPU: the interrupt flag, the vector table in low memory, and the code that far
// addresses point to. Code is C++: each routine that a vector can point to is registered under
// a far address, so that vectors can be read, saved, replaced, chained and put back exactly as
// real-mode code does with them.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/memory.h"

namespace varno {

// The registers a software interrupt or a handler sees. Only what the modelled BIOS and DOS
// functions use is here.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
  bool carry = false;
  bool zero = false;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  void setAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void setAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

using CodeRoutine = std::function<void(Registers&)>;

// Segments under which code is registered.
inline constexpr std::uint16_t biosCodeSegment = 0xF000;
inline constexpr std::uint16_t dosCodeSegment = 0x0070;
inline constexpr std::uint16_t programCodeSegment = 0x1000;

class Cpu {
 public:
  explicit Cpu(Memory& memory) : memory_(memory) {}

  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool on) { interruptFlag_ = on; }

  FarPtr vector(std::uint8_t number) const;
  void setVector(std::uint8_t number, FarPtr address);

  // Registers a routine as code at a fresh address in `segment` and returns that address.
  FarPtr registerCode(std::uint16_t segment, std::string name, CodeRoutine routine);
  // Runs the code at `address`; an address with no code behaves like a lone IRET.
  void runCode(FarPtr address, Registers& registers);

 private:
  struct Code {
    std::string name;
    CodeRoutine routine;
  };
  Memory& memory_;
  bool interruptFlag_ = true;
  std::unordered_map<FarPtr, Code> code_;
  std::unordered_map<std::uint16_t, std::uint16_t> nextOffset_;
};

}  // namespace varno
