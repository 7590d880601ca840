#pragma once
// What each of the machine's serial ports carries from the start of the run until the record
// is taken, for the run report: a recorder on each UART the machine has.

#include <array>
#include <optional>

#include "host/run/run_report.h"
#include "platform/pc.h"
#include "report/serial_recorder.h"

namespace varno::host {

class PortRecorders {
 public:
  // Made with the machine, before any far end is attached; gone before it.
  explicit PortRecorders(Pc& pc);

  // COM`number`'s record (from 1) under `port`; none for a port the machine lacks.
  std::optional<PortRecord> record(int number, const ReportedPort& port) const;

 private:
  std::array<std::optional<report::SerialRecorder>, serialPortCount> recorders_;
};

}  // namespace varno::host
