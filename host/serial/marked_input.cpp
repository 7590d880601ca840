/*
 * Decodes one byte per call and keeps its place in a mark between calls; an empty result means
 * that the mark needs more bytes.
 */
#include "host/serial/marked_input.h"

namespace varno::host {

namespace {

constexpr std::uint8_t parityMark = 0xFF;

}  // namespace

std::optional<MarkedInputDecoder::Item> MarkedInputDecoder::next(std::uint8_t byte) {
  switch (state_) {
    case State::data:
      if (byte == parityMark) {
        state_ = State::afterMark;
        return std::nullopt;
      }
      return Item{.byte = byte};
    case State::afterMark:
      if (byte == 0) {
        state_ = State::afterMarkZero;
        return std::nullopt;
      }
      state_ = State::data;
      return Item{.byte = byte};  // FF FF is a data byte FF
    case State::afterMarkZero:
      state_ = State::data;
      if (byte == 0) {
        return Item{.lineBreak = true};
      }
      // The byte may itself be FF: FF 00 FF gives an FF with an error and does not begin a new
      // mark.
      return Item{.byte = byte, .error = true};
  }
  return std::nullopt;
}

}  // namespace varno::host
