#pragma once
// The PC's one megabyte of real-mode memory: vector table, BIOS data area, text buffer, ROM.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace varno {

// A real-mode far address, segment in the high word and offset in the low word.
using FarPtr = std::uint32_t;

constexpr FarPtr farPtr(std::uint16_t segment, std::uint16_t offset) {
  return (static_cast<FarPtr>(segment) << 16) | offset;
}
constexpr std::uint16_t segmentOf(FarPtr p) {
  return static_cast<std::uint16_t>(p >> 16);
}
constexpr std::uint16_t offsetOf(FarPtr p) {
  return static_cast<std::uint16_t>(p & 0xFFFF);
}
constexpr std::uint32_t linearAddress(std::uint16_t segment, std::uint16_t offset) {
  return ((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}

class Memory {
 public:
  static constexpr std::uint32_t size = 0x100000;

  Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(size, 1))) {
    if (!bytes_) {
      throw std::bad_alloc();
    }
  }

  std::uint8_t readByte(std::uint32_t address) const { return bytes_[address & mask]; }
  void writeByte(std::uint32_t address, std::uint8_t value) {
    noteWrite(address);
    bytes_[address & mask] = value;
  }
  std::uint16_t readWord(std::uint32_t address) const {
    return static_cast<std::uint16_t>(readByte(address) | (readByte(address + 1) << 8));
  }
  void writeWord(std::uint32_t address, std::uint16_t value) {
    writeByte(address, static_cast<std::uint8_t>(value & 0xFF));
    writeByte(address + 1, static_cast<std::uint8_t>(value >> 8));
  }
  // A writable pointer counts as a write: what it is used for is not seen here.
  std::uint8_t* at(std::uint32_t address) {
    noteWrite(address);
    return &bytes_[address & mask];
  }
  const std::uint8_t* at(std::uint32_t address) const { return &bytes_[address & mask]; }

  // Grows with every write to the display buffers (A0000-BFFFF), so that an observer can tell
  // an unchanged screen without comparing it; never 0.
  std::uint64_t displayWrites() const { return displayWrites_; }

 private:
  static constexpr std::uint32_t mask = size - 1;
  static constexpr std::uint32_t displayFirst = 0xA0000;
  static constexpr std::uint32_t displayEnd = 0xC0000;
  void noteWrite(std::uint32_t address) {
    const std::uint32_t linear = address & mask;
    displayWrites_ += linear >= displayFirst && linear < displayEnd ? 1 : 0;
  }
  std::uint64_t displayWrites_ = 1;
  struct Release {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  // calloc hands a megabyte out as fresh zero pages: only the pages the machine touches cost.
  std::unique_ptr<std::uint8_t[], Release> bytes_;
};

}  // namespace varno
