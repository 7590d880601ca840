#pragma once
// A real run's timing trace (VARNO_TRACE=FILE): the machine's pins as a Value Change Dump
// (trace/pc_trace.h) in the file, written as the run goes. The trace outlives the machine, so
// that whatever way the run ends, what was held back still reaches the file.

#include <memory>
#include <string>
#include <vector>

#include "host/trace/trace_file.h"
#include "trace/pc_trace.h"

namespace varno::host {

class HostTrace {
 public:
  // None when VARNO_TRACE is unset or empty. A file that cannot be created throws
  // std::system_error: the run cannot start, as with a WAV file that cannot be made.
  static std::unique_ptr<HostTrace> fromEnvironment();
  explicit HostTrace(const std::string& path);

  // Once the far ends are plugged in: the levels then are the file's first values.
  void attach(Pc& pc) { trace_.attach(pc); }
  void finish(Nanoseconds end);
  // Why the trace is incomplete; empty when it is whole.
  const std::string& problem() const { return file_.problem(); }

 private:
  TraceFile file_;
  trace::PcTrace trace_;
};

}  // namespace varno::host
