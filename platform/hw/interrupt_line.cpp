/*
 * Counts the outputs that hold the line high and calls the listeners only when that count leaves
 * or reaches zero, never for overlapping devices.
 */
#include "platform/hw/interrupt_line.h"

namespace varno {

void InterruptLine::outputChanged(bool high) {
  const bool before = this->high();
  highOutputs_ += high ? 1 : -1;
  if (this->high() != before) {
    for (const Listener& listener : listeners_) {
      listener(this->high());
    }
  }
}

void InterruptOutput::set(bool high) {
  if (high != high_) {
    high_ = high;
    line_.outputChanged(high);
  }
}

void InterruptOutput::pulse() {
  set(false);
  set(true);
}

}  // namespace varno
