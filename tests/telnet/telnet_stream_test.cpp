/*
 * Checks the telnet byte stream both ways: a reader that splits wire bytes into data,
 * negotiations, subnegotiations and commands, and the encoders that produce such bytes. Log turns
 * the reader's callbacks into one string in the order they come, so a single comparison covers
 * both what was found and its sequence. The reader keeps unfinished sequences between reads, so
 * each run needs a new one. Its binary mode decides how a NUL after CR is treated and has to match
 * the sender's.
 */
#include "host/serial/telnet/telnet_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varno::host::telnet {
namespace {

// What a reader found, as text: data bytes in hex, [verb option], {option: payload}, <command>.
class Log final : public TelnetReader::Handler {
 public:
  // Each item ends in a space, the last one too, so the expected strings do as well.
  void data(std::uint8_t byte) override { text += hex(byte) + " "; }
  void negotiation(const Negotiation& n) override {
    text += "[" + std::to_string(static_cast<int>(n.verb)) + " " + std::to_string(n.option) + "] ";
  }
  // The option is written in decimal but the payload in hex: byte 101 for option 44 gives "{44:
  // 65} ".
  void subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    text += "{" + std::to_string(option) + ":";
    for (const std::uint8_t byte : payload) {
      text += " " + hex(byte);
    }
    text += "} ";
  }
  void command(Command command) override {
    text += "<" + std::to_string(static_cast<int>(command)) + "> ";
  }
  static std::string hex(std::uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 15]};
  }
  std::string text;
};

struct ReadCase {
  std::string name;
  std::vector<std::uint8_t> wire;
  bool binary;
  std::string found;
};

class Reading : public ::testing::TestWithParam<ReadCase> {};

// Every sequence gives the same result whether it comes in one read or split at any byte.
TEST_P(Reading, FindsTheSameInOneReadAndSplitAnywhere) {
  const ReadCase& c = GetParam();
  // The splits at 0 and at the full size leave one read empty, which covers the unsplit case. For
  // FF FF 78 the split at 1 parts the doubled FF.
  for (std::size_t split = 0; split <= c.wire.size(); ++split) {
    TelnetReader reader;
    reader.setBinary(c.binary);
    Log log;
    const std::span<const std::uint8_t> wire(c.wire);
    reader.read(wire.first(split), log);
    reader.read(wire.subspan(split), log);
    EXPECT_EQ(log.text, c.found) << "split at " << split;
  }
}

// A command inside an open subnegotiation discards what was gathered: after FF 250 44 1, the bytes
// FF 251 3 yield only [251 3]. Outside binary mode just the NUL after a CR is removed; CR LF
// passes whole.
const ReadCase readCases[] = {
    {"PlainData", {'A', 'T', '\r'}, true, "41 54 0D "},
    {"DoubledIacIsOneDataByte", {0xFF, 0xFF, 'x'}, true, "FF 78 "},
    {"Negotiation", {'a', 0xFF, 251, 44, 'b'}, true, "61 [251 44] 62 "},
    {"SubnegotiationWithDoubledIac",
     {0xFF, 250, 44, 101, 0, 0, 0xFF, 0xFF, 0xFF, 240, 'z'},
     true,
     "{44: 65 00 00 FF} 7A "},
    {"CommandWithoutOption", {0xFF, 241, 'q'}, true, "<241> 71 "},
    {"CrNulIsACrOutsideBinaryMode", {'\r', 0, 'A', '\r', '\n'}, false, "0D 41 0D 0A "},
    {"CrNulIsTwoBytesInBinaryMode", {'\r', 0}, true, "0D 00 "},
    {"SubnegotiationBrokenOffByACommand",
     {0xFF, 250, 44, 1, 0xFF, 251, 3, 'k'},
     true,
     "[251 3] 6B "},
    {"IacBeforeANonCommandIsDropped", {0xFF, 0x41, 'B'}, true, "42 "},
};

INSTANTIATE_TEST_SUITE_P(Table, Reading, ::testing::ValuesIn(readCases),
                         [](const auto& test) { return test.param.name; });

TEST(TelnetReader, DropsAnOverlongSubnegotiationAndReadsOnAfterIt) {
  std::vector<std::uint8_t> wire{0xFF, 250, 44};
  // One byte over the limit is enough to drop the whole subnegotiation, not merely its excess.
  wire.insert(wire.end(), TelnetReader::longestSubnegotiation + 1, 7);
  // The reader must still find the end at FF 240, or "ok" would be swallowed. The short
  // subnegotiation that follows shows that the overflow does not carry over.
  wire.insert(wire.end(), {0xFF, 240, 'o', 'k', 0xFF, 250, 44, 7, 0xFF, 240});
  TelnetReader reader;
  Log log;
  reader.read(wire, log);
  EXPECT_EQ(log.text, "6F 6B {44: 07} ");
}

struct EncodeCase {
  std::string name;
  std::vector<std::uint8_t> data;
  bool binary;
  std::vector<std::uint8_t> wire;
};

class DataEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(DataEncoding, EscapesAndReadsBack) {
  const EncodeCase& c = GetParam();
  std::vector<std::uint8_t> wire;
  encodeData(c.data, c.binary, wire);
  EXPECT_EQ(wire, c.wire);
  TelnetReader reader;
  reader.setBinary(c.binary);
  Log log;
  reader.read(wire, log);
  // Built from the data rather than the wire, so escapes must vanish again: CR A outside binary
  // mode travels as 0D 00 41 and reads back as "0D 41 ".
  std::string expected;
  for (const std::uint8_t byte : c.data) {
    expected += Log::hex(byte) + " ";
  }
  EXPECT_EQ(log.text, expected);
}

const EncodeCase encodeCases[] = {
    {"IacDoubled", {0xFF, 1, 0xFF}, true, {0xFF, 0xFF, 1, 0xFF, 0xFF}},
    {"CrAloneInBinaryMode", {'\r', 'A'}, true, {'\r', 'A'}},
    {"CrNulOutsideBinaryMode", {'\r', 'A'}, false, {'\r', 0, 'A'}},
};

INSTANTIATE_TEST_SUITE_P(Table, DataEncoding, ::testing::ValuesIn(encodeCases),
                         [](const auto& test) { return test.param.name; });

// Both encoders append to the same buffer, so the expected bytes are the two forms end to end. The
// FF within the payload is doubled, while those of the framing stay single.
TEST(TelnetEncoding, RequestsAndSubnegotiationsHaveTheirWireForm) {
  std::vector<std::uint8_t> wire;
  encodeNegotiation({Command::will, 44}, wire);
  const std::vector<std::uint8_t> payload{1, 0, 0, 0xFF, 0};
  encodeSubnegotiation(44, payload, wire);
  EXPECT_EQ(wire, (std::vector<std::uint8_t>{0xFF, 251, 44, 0xFF, 250, 44, 1, 0, 0, 0xFF, 0xFF, 0,
                                             0xFF, 240}));
}

}  // namespace
}  // namespace varno::host::telnet
