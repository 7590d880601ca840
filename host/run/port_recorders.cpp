/*
 * Attaches a recorder to each UART the machine has and, on request, gathers what it holds into a
 * PortRecord.
 */
#include "host/run/port_recorders.h"

namespace varno::host {

PortRecorders::PortRecorders(Pc& pc) {
  for (std::size_t index = 0; index < recorders_.size(); ++index) {
    if (Uart8250* uart = pc.serialPort(static_cast<int>(index + 1))) {
      recorders_[index].emplace(*uart);
    }
  }
}

std::optional<PortRecord> PortRecorders::record(int number, const ReportedPort& port) const {
  // The number runs from 1 to serialPortCount; 0 turns into a huge index, on which at() throws
  // std::out_of_range.
  const auto& recorder = recorders_.at(static_cast<std::size_t>(number - 1));
  if (!recorder) {
    return std::nullopt;
  }
  // The answer, problem and notes start empty, since none of them comes from the recorder.
  return PortRecord{.port = port,
                    .sent = recorder->sent(),
                    .received = recorder->received(),
                    .controlLines = recorder->controlChanges(),
                    .modemLines = recorder->inputChanges(),
                    .modemLinesDropped = recorder->inputChangesDropped(),
                    .answer = std::nullopt,
                    .problem = {},
                    .notes = {}};
}

}  // namespace varno::host
