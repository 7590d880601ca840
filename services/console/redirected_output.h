#pragma once
// Screen bytes while standard output is redirected: they go to DOS handle 1 instead of the
// display, with the output column kept for the fit test.

#include <cstdint>

namespace varno {

struct Services;

// The width the fit test uses for redirected output.
inline constexpr int redirectedWidth = 80;

void writeRedirectedByte(Services& services, std::uint8_t byte);
// The column (from 1) after `byte` was written in `column`: back to 1 after CR, LF, VT and
// FF, to the next tab stop after a tab, one on otherwise; it stops at 255.
std::uint8_t nextOutputColumn(std::uint8_t column, std::uint8_t byte);

}  // namespace varno
