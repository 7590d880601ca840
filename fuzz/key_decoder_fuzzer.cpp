// The terminal key decoder on any bytes, arriving in any pieces at any times: every key it
// makes it also breaks, and an unfinished sequence is always given up by its deadline.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/terminal/key_decoder.h"

namespace {

using varno::Nanoseconds;
using varno::fuzz::check;

constexpr std::uint8_t breakBit = 0x80;
constexpr std::uint8_t extendedPrefix = 0xE0;
constexpr std::uint8_t pausePrefix = 0xE1;

// Make and break codes as the keyboard controller would take them, with the keys held so far.
class HeldKeys {
 public:
  void take(std::uint8_t byte) {
    if (byte == extendedPrefix || byte == pausePrefix) {
      prefix_ = byte;
      return;
    }
    const int key = prefix_ << 8 | (byte & ~breakBit);
    prefix_ = 0;
    if (byte & breakBit) {
      check(held_[key] > 0, "a key is broken only after it was made");
      --held_[key];
    } else {
      ++held_[key];
    }
  }
  bool noneHeld() const {
    for (const auto& [key, count] : held_) {
      if (count != 0) {
        return false;
      }
    }
    return prefix_ == 0;
  }

 private:
  std::map<int, int> held_;
  int prefix_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varno::fuzz::FuzzInput input(data, size);
  HeldKeys keys;
  varno::host::KeyDecoder decoder([&keys](std::uint8_t byte) { keys.take(byte); });
  Nanoseconds now = 0;
  while (!input.empty()) {
    // A piece of up to 15 bytes, after a pause of up to 63 ms: sometimes past the Esc wait.
    const std::uint8_t header = input.byte();
    now += (header >> 2) * 1'000'000ull;
    if (const auto deadline = decoder.deadline(); deadline && now >= *deadline) {
      decoder.expire(now);
    }
    std::vector<std::uint8_t> piece;
    const std::size_t length = 1 + (header & 0x03) * 5;
    while (piece.size() < length && !input.empty()) {
      piece.push_back(input.byte());
    }
    decoder.receive(piece, now);
    if (const auto deadline = decoder.deadline()) {
      check(*deadline > now, "a sequence still waiting has its deadline ahead");
    }
  }
  if (const auto deadline = decoder.deadline()) {
    decoder.expire(*deadline);
  }
  check(!decoder.deadline().has_value(), "nothing waits once the deadline has passed");
  check(keys.noneHeld(), "every key made is broken again");
  return 0;
}
