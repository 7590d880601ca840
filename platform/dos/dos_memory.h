#pragma once
// DOS memory blocks (INT 21h functions 48h and 49h) in the conventional memory above the
// program.

#include <cstdint>
#include <map>

namespace varno {

class Pc;

struct DosResult;

class DosMemory {
 public:
  static constexpr std::uint16_t firstSegment = 0x2000;
  static constexpr std::uint16_t endSegment = 0xA000;

  explicit DosMemory(Pc& pc) : pc_(pc) {}
  // 48h: a block of `paragraphs` 16-byte units; its segment, or error 8 with the largest free.
  DosResult allocate(std::uint16_t paragraphs);
  // 49h
  DosResult release(std::uint16_t segment);
  // Leaves at most `paragraphs` free, so that allocations can be made to fail.
  void limitFree(std::uint32_t paragraphs) { limit_ = paragraphs; }
  std::size_t blocksInUse() const { return blocks_.size(); }

 private:
  std::uint32_t paragraphsInUse() const;

  Pc& pc_;
  std::map<std::uint16_t, std::uint16_t> blocks_;  // segment -> paragraphs
  std::uint32_t limit_ = endSegment - firstSegment;
};

}  // namespace varno
