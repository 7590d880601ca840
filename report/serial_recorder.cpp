/*
 * Attaches itself to the UART for its own lifetime, so the UART must outlive it, and drops
 * repeated modem-line states.
 */
#include "report/serial_recorder.h"

namespace varno::report {

SerialRecorder::SerialRecorder(Uart8250& uart) : uart_(uart) {
  uart_.setRecorder(this);
}

SerialRecorder::~SerialRecorder() {
  uart_.setRecorder(nullptr);
}

void SerialRecorder::inputsSet(const Uart8250::InputChange& inputs) {
  if (lastInputs_ == inputs.inputs) {
    return;
  }
  // Updated even when the list is full, so repeats are not counted as dropped changes.
  lastInputs_ = inputs.inputs;
  if (inputChanges_.size() < longestInputChanges) {
    inputChanges_.push_back(inputs);
  } else {
    ++inputChangesDropped_;
  }
}

}  // namespace varno::report
