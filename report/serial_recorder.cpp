#include "report/serial_recorder.h"

namespace varno::report {

SerialRecorder::SerialRecorder(Uart8250& uart) : uart_(uart) {
  uart_.setRecorder(this);
}

SerialRecorder::~SerialRecorder() {
  uart_.setRecorder(nullptr);
}

void SerialRecorder::inputsSet(const Uart8250::InputChange& inputs) {
  if (inputChanges_.empty() || inputChanges_.back().inputs != inputs.inputs) {
    inputChanges_.push_back(inputs);
  }
}

}  // namespace varno::report
