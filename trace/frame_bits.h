#pragma once
// One asynchronous frame as levels on the data line: the start bit (space, 0), the data bits
// least significant first, the parity bit, the stop bits (mark, 1), each at its offset from
// the frame's start. The line rests at mark between frames.

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/hw/serial_line.h"

namespace varno::trace {

struct LineLevel {
  Nanoseconds offset = 0;  // from the start of the frame
  bool mark = true;
};

// A parity error inverts the parity bit; a framing error puts the first stop bit at space. A frame
// ends at settings.frameTime(), where the line is at mark again.
std::vector<LineLevel> frameLevels(std::uint8_t byte, const LineSettings& settings,
                                   ReceiveErrors errors = {});

}  // namespace varno::trace
