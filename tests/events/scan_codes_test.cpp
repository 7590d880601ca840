/*
 * Checks the path from a key name to keyboard bytes: parseKeyName yields a stroke, and
 * strokeSequence turns it into a list of moments, each a small group of bytes. It also checks
 * which names are refused and how a decimal code is typed with Alt and the keypad.
 */
#include "platform/hw/scan_codes.h"

#include <gtest/gtest.h>

#include "sim/scripted_keyboard.h"

namespace varno {
namespace {

using Moments = std::vector<scan::ScanBytes>;

TEST(ScanCodes, KeyNamesBecomeTheBytesAKeyboardSends) {
  struct Case {
    const char* name;
    Moments moments;
  };
  // A release is the press code plus 80h, so 1Eh ends as 9Eh, and modifiers are released in
  // reverse order. In "Ctrl++" the last plus is the key itself, which brings its own Shift.
  const Case cases[] = {
      {"a", {{0x1E}, {0x9E}}},
      {"A", {{0x2A}, {0x1E}, {0x9E}, {0xAA}}},
      {"?", {{0x2A}, {0x35}, {0xB5}, {0xAA}}},
      {" ", {{0x39}, {0xB9}}},
      {"+", {{0x2A}, {0x0D}, {0x8D}, {0xAA}}},
      {"Enter", {{0x1C}, {0x9C}}},
      {"F12", {{0x58}, {0xD8}}},
      {"Up", {{0xE0, 0x48}, {0xE0, 0xC8}}},
      {"Del", {{0xE0, 0x53}, {0xE0, 0xD3}}},
      {"Ctrl+NumLock", {{0x1D}, {0x45}, {0xC5}, {0x9D}}},
      {"Ctrl+PrtSc", {{0x1D}, {0xE0, 0x37}, {0xE0, 0xB7}, {0x9D}}},
      {"Ctrl+Break", {{0x1D}, {0xE0, 0x46}, {0xE0, 0xC6}, {0x9D}}},
      {"Ctrl++", {{0x1D}, {0x2A}, {0x0D}, {0x8D}, {0xAA}, {0x9D}}},
      {"Alt+Shift+F1", {{0x38}, {0x2A}, {0x3B}, {0xBB}, {0xAA}, {0xB8}}},
  };
  for (const Case& c : cases) {
    const auto stroke = scan::parseKeyName(c.name);
    // This must be an ASSERT, because the next line dereferences the stroke.
    ASSERT_TRUE(stroke) << c.name;
    EXPECT_EQ(scan::strokeSequence(*stroke), c.moments) << c.name;
    EXPECT_TRUE(sim::isKeyName(c.name)) << c.name;
  }
}

TEST(ScanCodes, UnknownNamesAreRefused) {
  for (const char* name : {"", "Ctrl+", "F13", "Enterr", "Ctrl+Foo", "ab", "\x01", "\xE9"}) {
    EXPECT_FALSE(sim::isKeyName(name)) << name;
  }
}

TEST(ScanCodes, AltKeypadSequenceTypesTheDecimalDigits) {
  // 130: keypad 1 (4Fh), 3 (51h), 0 (52h) between Alt down and up.
  EXPECT_EQ(scan::altKeypadSequence(130),
            (Moments{{0x38}, {0x4F}, {0xCF}, {0x51}, {0xD1}, {0x52}, {0xD2}, {0xB8}}));
}

}  // namespace
}  // namespace varno
