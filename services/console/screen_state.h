#pragma once
// The screen state over the run: what start-up found, the work the first screen operation
// does, text mode changes, and what the end of the run puts back.

#include <cstdint>

namespace varno {

class Pc;
struct Services;

// A text mode with colour enabled: 40- or 80-column colour text, or the monochrome text mode.
bool isColourTextMode(const Pc& pc, std::uint8_t mode);

// Before the first change to the display: the pending scroll, or a text mode when the mode
// found at start is not one the service can write to. Cheap once done.
void prepareScreen(Services& services);
// The colour text mode of the current width and rows (mode 7 on a monochrome adapter): the
// screen is cleared, viewport, colours and cursor start afresh.
void setTextMode(Services& services);

}  // namespace varno
