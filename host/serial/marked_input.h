#pragma once
// Input of a termios line read with PARMRK, told apart into data bytes, bytes that arrived with
// a parity or framing error, and breaks.

#include <cstdint>
#include <optional>

namespace varno::host {

// Bytes read with PARMRK: FF FF is a data byte FF, FF 00 00 a break, FF 00 x a byte x that
// arrived with an error. Marks may be split across reads.
class MarkedInputDecoder {
 public:
  struct Item {
    std::uint8_t byte = 0;
    bool error = false;
    bool lineBreak = false;
    bool operator==(const Item&) const = default;
  };
  std::optional<Item> next(std::uint8_t byte);

 private:
  enum class State : std::uint8_t { data, afterMark, afterMarkZero };
  State state_ = State::data;
};

}  // namespace varno::host
