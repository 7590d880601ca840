/*
 * Hands out scripted input byte by byte and collects output; readInput gives nullopt without input
 * text or at its end.
 */
#include "sim/scripted_handles.h"

namespace varno::sim {

std::optional<std::uint8_t> ScriptedHandles::readInput() {
  if (!input_ || inputPosition_ >= input_->size()) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>((*input_)[inputPosition_++]);
}

void ScriptedHandles::writeOutput(std::span<const std::uint8_t> bytes) {
  output_.append(bytes.begin(), bytes.end());
}

}  // namespace varno::sim
