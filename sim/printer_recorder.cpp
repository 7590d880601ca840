/*
 * Appends printed bytes to a buffer, or refuses them whole while failing.
 */
#include "sim/printer_recorder.h"

namespace varno::sim {

bool PrinterRecorder::print(std::span<const std::uint8_t> bytes) {
  if (failing_) {
    return false;
  }
  bytes_.append(bytes.begin(), bytes.end());
  return true;
}

}  // namespace varno::sim
