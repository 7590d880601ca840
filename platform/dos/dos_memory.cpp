/*
 * Hands out memory blocks by first fit over a map ordered by segment, with no memory contents
 * touched. Each block takes one paragraph more than asked, for the header just below its segment,
 * and both the gap search and the usage total count it.
 */
#include "platform/dos/dos_memory.h"

#include "platform/dos/dos.h"
#include "platform/pc.h"

namespace varno {

std::uint32_t DosMemory::paragraphsInUse() const {
  std::uint32_t used = 0;
  for (const auto& [segment, paragraphs] : blocks_) {
    used += paragraphs + 1u;  // each block has its arena header paragraph
  }
  return used;
}

DosResult DosMemory::allocate(std::uint16_t paragraphs) {
  pc_.platformCall();
  const std::uint32_t used = paragraphsInUse();
  // A limit set below what is already in use leaves nothing free.
  const std::uint32_t available = limit_ > used ? limit_ - used : 0;
  const std::uint32_t needed = paragraphs + 1u;  // the block and its arena header paragraph
  std::uint32_t start = firstSegment;
  std::uint32_t largest = 0;
  auto tryGap = [&](std::uint32_t gapEnd) -> bool {
    const std::uint32_t gap = std::min(gapEnd > start ? gapEnd - start : 0, available);
    largest = std::max(largest, gap);
    return gap >= needed;
  };
  bool found = false;
  for (const auto& [segment, size] : blocks_) {
    // The gap ends at the next block's header, one paragraph below its segment.
    if ((found = tryGap(segment - 1u))) {
      break;
    }
    start = segment + size;
  }
  if (!found && !tryGap(endSegment)) {
    // One paragraph is taken off for the header, so the reported size can be allocated.
    const auto free = static_cast<std::uint16_t>(largest > 0 ? largest - 1 : 0);
    return DosResult{false, free, dosError::insufficientMemory};
  }
  // The header sits at `start`: the first block of 10h paragraphs gets segment 2001h, and the next
  // search starts at 2011h.
  const auto segment = static_cast<std::uint16_t>(start + 1);
  blocks_.emplace(segment, paragraphs);
  return DosResult{true, segment, 0};
}

DosResult DosMemory::release(std::uint16_t segment) {
  pc_.platformCall();
  // Only the exact segment that allocate() returned is accepted.
  if (blocks_.erase(segment) == 0) {
    return DosResult{false, 0, dosError::invalidBlock};
  }
  return DosResult{true, 0, 0};
}

}  // namespace varno
