#pragma once
// Item layout for every destination: the fit test, the bytes, and the line end of the screen,
// of redirected output or of the channel chosen for the statement.

#include <cstddef>

namespace varno {

// Whether an item of `length` bytes needs a line end before it at `column` (from 1) of a
// destination `width` columns wide (255: no width).
bool needsLineEnd(std::size_t length, int width, int column);

}  // namespace varno
