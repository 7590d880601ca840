#pragma once
// The display's character set, code page 437: the glyph of each of the 256 codes as a Unicode
// code point and as UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace varno {

char32_t cp437CodePoint(std::uint8_t code);
// The glyph of `code` in UTF-8.
std::string_view cp437Utf8(std::uint8_t code);
// A whole text of codes as UTF-8 glyphs.
std::string cp437ToUtf8(std::string_view codes);

}  // namespace varno
