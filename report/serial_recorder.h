#pragma once
// What one serial port carried during a run, for its report: every byte that left the UART and
// every one that arrived, with their times, each change of DTR, RTS and OUT2, and the
// modem-status lines as the far end set them, first and at each change. It hears the UART from
// the moment it is made until it goes, beside a trace or not.
//
// The modem lines are the one record the far end can make grow faster than the line rate (a
// network peer may report a change every millisecond): the first `longestInputChanges` are kept
// and the rest only counted. No scenario comes near that many, so its reports are unchanged.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/hw/uart8250.h"

namespace varno::report {

class SerialRecorder final : public Uart8250::Recorder {
 public:
  static constexpr std::size_t longestInputChanges = 1000;

  explicit SerialRecorder(Uart8250& uart);
  ~SerialRecorder() override;
  SerialRecorder(const SerialRecorder&) = delete;
  SerialRecorder& operator=(const SerialRecorder&) = delete;

  const std::vector<Uart8250::SentByte>& sent() const { return sent_; }
  const std::vector<Uart8250::ReceivedByte>& received() const { return received_; }
  const std::vector<Uart8250::ControlChange>& controlChanges() const { return controlChanges_; }
  const std::vector<Uart8250::InputChange>& inputChanges() const { return inputChanges_; }
  // Changes of the modem lines past the first `longestInputChanges`, not kept.
  std::size_t inputChangesDropped() const { return inputChangesDropped_; }

  void byteSent(const Uart8250::SentByte& byte) override { sent_.push_back(byte); }
  void byteReceived(const Uart8250::ReceivedByte& byte) override { received_.push_back(byte); }
  void controlChanged(const Uart8250::ControlChange& change) override {
    controlChanges_.push_back(change);
  }
  void inputsSet(const Uart8250::InputChange& inputs) override;

 private:
  Uart8250& uart_;
  std::vector<Uart8250::SentByte> sent_;
  std::vector<Uart8250::ReceivedByte> received_;
  std::vector<Uart8250::ControlChange> controlChanges_;
  std::vector<Uart8250::InputChange> inputChanges_;
  std::size_t inputChangesDropped_ = 0;
  std::optional<ModemInputs> lastInputs_;
};

}  // namespace varno::report
