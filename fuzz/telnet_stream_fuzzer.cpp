// The telnet stream reader on any bytes from the network, in pieces of any size: what it reads
// does not depend on where the pieces were cut, a subnegotiation never outgrows its bound, and
// data written by the encoder reads back as it was.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/serial/telnet/telnet_stream.h"

namespace {

using varno::fuzz::check;
using varno::host::telnet::Command;
using varno::host::telnet::Negotiation;
using varno::host::telnet::TelnetReader;

// Owns its payload, unlike the span the handler is given, and compares by value, so that two
// recorded streams can be compared event by event.
struct Subnegotiation {
  std::uint8_t option;
  std::vector<std::uint8_t> payload;
  bool operator==(const Subnegotiation&) const = default;
};
using Event = std::variant<std::uint8_t, Negotiation, Subnegotiation, Command>;

class Events final : public TelnetReader::Handler {
 public:
  std::vector<Event> all;
  // Picks the data bytes out of the record and skips every other event; a caller that wants
  // nothing but data must check the size of `all` as well.
  std::vector<std::uint8_t> data() const {
    std::vector<std::uint8_t> bytes;
    for (const Event& event : all) {
      if (const auto* byte = std::get_if<std::uint8_t>(&event)) {
        bytes.push_back(*byte);
      }
    }
    return bytes;
  }

 private:
  void data(std::uint8_t byte) override { all.emplace_back(byte); }
  void negotiation(const Negotiation& negotiation) override { all.emplace_back(negotiation); }
  void subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    check(payload.size() <= TelnetReader::longestSubnegotiation,
          "a subnegotiation handed on is within its bound");
    all.emplace_back(Subnegotiation{option, {payload.begin(), payload.end()}});
  }
  void command(Command command) override { all.emplace_back(command); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varno::fuzz::FuzzInput input(data, size);
  // The first byte steers the run and is not part of the stream. 0x07 gives binary mode and pieces
  // of 1 + 3 % 17 = 4 bytes; the length stays within 1 to 17.
  const std::uint8_t header = input.byte();
  const bool binary = (header & 0x01) != 0;
  const std::size_t pieceLength = 1 + (header >> 1) % 17;
  // Without the test an empty input would make size - 1 wrap round.
  const std::span<const std::uint8_t> stream =
      size > 0 ? std::span(data + 1, size - 1) : std::span<const std::uint8_t>();

  Events whole;
  TelnetReader wholeReader;
  wholeReader.setBinary(binary);
  wholeReader.read(stream, whole);

  Events pieces;
  TelnetReader pieceReader;
  pieceReader.setBinary(binary);
  // The last piece may be short: 10 bytes in pieces of 4 are read as 4, 4 and 2. The reader has to
  // carry an unfinished sequence from one call to the next.
  for (std::size_t at = 0; at < stream.size(); at += pieceLength) {
    pieceReader.read(stream.subspan(at, std::min(pieceLength, stream.size() - at)), pieces);
  }
  check(whole.all == pieces.all, "the same events however the stream was cut");
  check(whole.all.size() <= stream.size(), "no more events than bytes");

  std::vector<std::uint8_t> encoded;
  varno::host::telnet::encodeData(stream, binary, encoded);
  Events decoded;
  TelnetReader roundTrip;
  roundTrip.setBinary(binary);
  roundTrip.read(encoded, decoded);
  check(decoded.data() == std::vector<std::uint8_t>(stream.begin(), stream.end()),
        "encoded data reads back as it was");
  // data() passes over other events, so the count is what shows that no byte was taken for a
  // command.
  check(decoded.all.size() == stream.size(), "encoded data reads back as data only");
  return 0;
}
