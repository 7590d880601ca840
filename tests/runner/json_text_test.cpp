/*
 * Checks the mapping between raw bytes and JSON text, where byte E1h becomes code point U+00E1 and
 * back, and that text holding anything but such code points is refused.
 */
#include "runner/json_text.h"

#include <gtest/gtest.h>

namespace varno::runner {
namespace {

TEST(JsonText, EveryByteSurvivesAsOneCodePoint) {
  std::string allBytes;
  for (int byte = 0; byte < 256; ++byte) {
    allBytes += static_cast<char>(byte);
  }
  const std::string text = bytesToCodePoints(allBytes);
  EXPECT_EQ(text.size(), 128u + 2 * 128u);  // ASCII as itself, the rest in two UTF-8 bytes
  EXPECT_EQ(Json::parse(Json(text).dump()).get<std::string>(), text);
  EXPECT_EQ(codePointsToBytes(text), allBytes);
  // BFh and C0h lie on either side of a change of lead byte: in UTF-8 they come out as C2h BFh and
  // C3h 80h.
  EXPECT_EQ(bytesToCodePoints("\xE1\x80\xBF\xC0"), "\u00e1\u0080\u00bf\u00c0");
}

TEST(JsonText, CodePointsAboveFFAreNoBytes) {
  EXPECT_FALSE(codePointsToBytes("\u0100").has_value());
  EXPECT_FALSE(codePointsToBytes("\u20ac").has_value());
  EXPECT_FALSE(codePointsToBytes("\U0001F600").has_value());
  EXPECT_FALSE(codePointsToBytes("\xC3").has_value());      // cut short
  EXPECT_FALSE(codePointsToBytes("\xC1\x81").has_value());  // over-long "A"
}

}  // namespace
}  // namespace varno::runner
