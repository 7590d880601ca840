#pragma once
// What the fuzz targets share: the input read as a stream of small fields, and the check that
// turns a broken property into a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace varno::fuzz {

// Reads fields from the front of the input; past its end every field reads as zero, so any
// input is a valid one.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool empty() const { return position_ >= bytes_.size(); }
  std::uint8_t byte() { return empty() ? 0 : bytes_[position_++]; }
  std::uint16_t word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  // Up to `most` bytes, the length coming first.
  std::string text(std::size_t most) {
    std::string result;
    const std::size_t length = byte() % (most + 1);
    while (result.size() < length && !empty()) {
      result += static_cast<char>(byte());
    }
    return result;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// A property that must hold for every input; a broken one aborts, which libFuzzer reports.
inline void check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "broken property: %s\n", property);
    std::abort();
  }
}

}  // namespace varno::fuzz
