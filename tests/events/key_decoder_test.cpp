/*
 * Feeds terminal input to a key decoder and compares the scan bytes it emits with those built from
 * key names or keypad digits. Time is passed in by hand with each read or expiry, so the tests on
 * an unfinished escape sequence need no real waiting. The last test wires the decoder to a
 * modelled keyboard controller instead, and checks what a key read returns after polling.
 */
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hw/scan_codes.h"
#include "services/events/events.h"
#include "tests/events/event_machine.h"

namespace varno {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The scan bytes of the named keys, typed one after the other.
Bytes bytesOf(const std::vector<std::string>& names) {
  Bytes bytes;
  for (const std::string& name : names) {
    const auto stroke = scan::parseKeyName(name);
    EXPECT_TRUE(stroke) << name;
    // Joins the moments of a stroke into one flat run, so comparisons cover the order of the bytes
    // but not their grouping or spacing in time.
    for (const scan::ScanBytes& moment : scan::strokeSequence(*stroke)) {
      bytes.insert(bytes.end(), moment.begin(), moment.end());
    }
  }
  return bytes;
}

// The decoder's callback holds this object's address, so an instance must stay where it was built.
// The byte list is declared first so that it exists before the decoder and outlives it.
struct Decoded {
  Bytes bytes;
  host::KeyDecoder decoder{[this](std::uint8_t byte) { bytes.push_back(byte); }};

  void receive(std::string_view text, Nanoseconds at) {
    decoder.receive(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at);
  }
};

TEST(KeyDecoder, TerminalBytesBecomeKeys) {
  struct Case {
    std::string input;
    std::vector<std::string> keys;
  };
  // In the sequences with a modifier, the number after the semicolon picks it: 2 is Shift, 3 is
  // Alt and 5 is Ctrl, so 1;5C is Ctrl+Right.
  const Case cases[] = {
      {"a", {"a"}},
      {"Hi!", {"H", "i", "!"}},
      {"\r", {"Enter"}},
      {"\t", {"Tab"}},
      {"\x7F", {"Backspace"}},
      {"\x08", {"Backspace"}},
      {"\x03", {"Ctrl+c"}},
      {"\x1A", {"Ctrl+z"}},
      {"\x10\x13", {"Ctrl+PrtSc", "Ctrl+NumLock"}},  // the stand-ins for keys a terminal lacks
      {"\x1B\x13", {"Alt+Ctrl+NumLock"}},
      {std::string(1, '\0'), {"Ctrl+2"}},
      {"\x1B[A\x1B[B\x1B[C\x1B[D", {"Up", "Down", "Right", "Left"}},
      {"\x1BOA\x1BOD", {"Up", "Left"}},
      {"\x1B[H\x1B[F\x1BOH\x1BOF", {"Home", "End", "Home", "End"}},
      {"\x1B[1~\x1B[2~\x1B[3~\x1B[4~\x1B[5~\x1B[6~", {"Home", "Ins", "Del", "End", "PgUp", "PgDn"}},
      {"\x1B[7~\x1B[8~", {"Home", "End"}},
      {"\x1BOP\x1BOQ\x1BOR\x1BOS", {"F1", "F2", "F3", "F4"}},
      {"\x1B[11~\x1B[15~\x1B[17~\x1B[21~\x1B[23~\x1B[24~", {"F1", "F5", "F6", "F10", "F11", "F12"}},
      {"\x1B[[A\x1B[[E", {"F1", "F5"}},
      {"\x1B[1;5C\x1B[1;2A\x1B[1;3D", {"Ctrl+Right", "Shift+Up", "Alt+Left"}},
      {"\x1B[3;5~\x1B[15;2~\x1B[1;5P", {"Ctrl+Del", "Shift+F5", "Ctrl+F1"}},
      {"\x1B[Z", {"Shift+Tab"}},
      {"\x1Bx\x1BX\x1B\r", {"Alt+x", "Alt+X", "Alt+Enter"}},
      {"\x1B\x1B[A", {"Esc", "Up"}},
      {"\x1B[200~\x1B[<0;3;4M\x1B[?1;2c", {}},  // paste mark, mouse report, device report
      {"\xFF\x80z", {"z"}},                     // broken UTF-8
      // 2^32 + 15: a number that wrapped would read as 15, F5.
      {"\x1B[4294967311~z", {"z"}},
  };
  for (const Case& c : cases) {
    Decoded decoded;
    decoded.receive(c.input, 0);
    EXPECT_EQ(decoded.bytes, bytesOf(c.keys)) << c.input;
    // Each input must leave nothing pending, or a later expiry could add keys.
    EXPECT_FALSE(decoded.decoder.deadline()) << c.input;
  }
}

TEST(KeyDecoder, CodePageCharactersAreTypedWithAltAndKeypadDigits) {
  Decoded decoded;
  decoded.receive("\xC3\xA9\xE2\x96\x91", 0);  // é is 130, ░ is 176 in code page 437
  Bytes expected;
  for (const std::uint8_t code : std::vector<std::uint8_t>{130, 176}) {
    for (const scan::ScanBytes& moment : scan::altKeypadSequence(code)) {
      expected.insert(expected.end(), moment.begin(), moment.end());
    }
  }
  EXPECT_EQ(decoded.bytes, expected);
}

TEST(KeyDecoder, ALoneEscapeIsTheEscKeyOnceNothingFollowsIt) {
  Decoded decoded;
  decoded.receive("\x1B", 1'000_ms);
  EXPECT_TRUE(decoded.bytes.empty());
  // The deadline is a point in time, not a length. Starting at 1000 ms rather than 0 tells the two
  // apart.
  ASSERT_EQ(decoded.decoder.deadline(), 1'000_ms + host::KeyDecoder::escapeTimeout);
  // One nanosecond early nothing may come out; at the deadline itself the key is due.
  decoded.decoder.expire(1'000_ms + host::KeyDecoder::escapeTimeout - 1);
  EXPECT_TRUE(decoded.bytes.empty());
  decoded.decoder.expire(1'000_ms + host::KeyDecoder::escapeTimeout);
  EXPECT_EQ(decoded.bytes, bytesOf({"Esc"}));
  EXPECT_FALSE(decoded.decoder.deadline());
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsIsJoinedInTime) {
  Decoded decoded;
  decoded.receive("\x1B[", 0);
  decoded.receive("1;5", 10_ms);
  decoded.receive("A\x1B", 20_ms);
  EXPECT_EQ(decoded.bytes, bytesOf({"Ctrl+Up"}));
  EXPECT_EQ(decoded.decoder.deadline(), 20_ms + host::KeyDecoder::escapeTimeout)
      << "the new ESC waits from when it came";
}

TEST(KeyDecoder, AnEscapeLeftTooLongIsTakenBeforeTheBytesAfterIt) {
  Decoded decoded;
  decoded.receive("\x1B", 0);
  // No expiry is called in between: the read at 200 ms must itself settle the overdue ESC first,
  // or these bytes would complete an Up key.
  decoded.receive("[A", 200_ms);
  EXPECT_EQ(decoded.bytes, bytesOf({"Esc", "[", "A"}));
  Decoded alt;
  alt.receive("\x1B[", 0);
  alt.decoder.expire(host::KeyDecoder::escapeTimeout);
  EXPECT_EQ(alt.bytes, bytesOf({"Alt+["}));
}

// The decoder's keys go through the keyboard controller, the BIOS and the key read as typed
// keys do.
TEST(KeyDecoder, DecodedKeysReachTheKeyRead) {
  testing::EventMachine machine;
  host::KeyDecoder decoder(
      [&machine](std::uint8_t byte) { machine.pc.keyboard.receiveScanCode(byte); });
  const std::string typed = "y\x1BOP\x1B[B\x03";
  decoder.receive(std::span(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()),
                  machine.pc.now());
  machine.pollFor(10_ms);
  EXPECT_EQ(readKey(machine.services), "y");
  // Keys without a character read as a zero byte and then the scan code: F1 is 0x3B, the
  // semicolon, and Down is 0x50, the letter P. The explicit length keeps the leading zero from
  // ending the string.
  EXPECT_EQ(readKey(machine.services), std::string("\0;", 2));
  EXPECT_EQ(readKey(machine.services), std::string("\0P", 2));
  EXPECT_EQ(readKey(machine.services), "\x03");
}

}  // namespace
}  // namespace varno
