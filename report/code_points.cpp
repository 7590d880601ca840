/*
 * Converts between raw bytes and UTF-8 text in two functions that undo each other. Bytes below 80h
 * pass unchanged and the others take two bytes; the way back refuses whatever the forward way
 * could not have produced.
 */
#include "report/code_points.h"

#include <cstdint>

namespace varno::report {

namespace {
constexpr std::uint8_t firstNonAscii = 0x80;
// UTF-8 lead bytes of the two-byte forms of U+0080 to U+00FF.
constexpr std::uint8_t leadOf80 = 0xC2;
constexpr std::uint8_t leadOfC0 = 0xC3;
constexpr std::uint8_t continuationMask = 0xC0;
constexpr std::uint8_t continuationTag = 0x80;
constexpr std::uint8_t payloadMask = 0x3F;

bool isContinuation(std::uint8_t byte) {
  return (byte & continuationMask) == continuationTag;
}
}  // namespace

std::string bytesToCodePoints(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < firstNonAscii) {
      text += c;
    } else {
      // Byte E1h becomes C3h, then 80h | 21h = A1h.
      text += static_cast<char>(byte < 0xC0 ? leadOf80 : leadOfC0);
      text += static_cast<char>(continuationTag | (byte & payloadMask));
    }
  }
  return text;
}

std::optional<std::string> codePointsToBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < firstNonAscii) {
      bytes += text[i];
      continue;
    }
    // Refuses a stray continuation byte, an overlong lead (C0h, C1h), a lead beyond U+00FF (C4h
    // and up) and a lead that ends the text.
    if ((lead != leadOf80 && lead != leadOfC0) || i + 1 >= text.size()) {
      return std::nullopt;
    }
    const auto next = static_cast<std::uint8_t>(text[++i]);
    if (!isContinuation(next)) {
      return std::nullopt;
    }
    // The lead's low two bits are the byte's top two: C3h A1h gives C0h | 21h = E1h.
    bytes += static_cast<char>(((lead & 0x03) << 6) | (next & payloadMask));
  }
  return bytes;
}

}  // namespace varno::report
