#pragma once
// A part of a run beside the machine: an endpoint, a recorder, a view of the screen. The
// scenario runner's extensions and a real run's host parts are lists of them, and both bindings
// call the hooks in this order, part by part in list order:
//   configure -> (machine built) -> prepare -> program runs -> finish -> collect -> release
// `Record` is what the binding reports of a run. `release` comes on every way out once the
// machine is built, a failed run included.

#include "platform/pc.h"

namespace varno {

template <typename Record>
class MachinePart {
 public:
  virtual ~MachinePart() = default;
  // Before the machine is built: ports present and the like.
  virtual void configure(PcConfig&) {}
  // The machine is built and the program has not started: attach endpoints, schedule events,
  // note what the end state is compared with.
  virtual void prepare(Pc&) {}
  // The program has ended: stop what follows the machine (a trace) before anything is read.
  virtual void finish(Pc&) {}
  // The run is over, ended or stopped. Look, do not touch: no platform calls (no pc.in, no
  // DOS or BIOS calls), since the program's handlers may still be in the vectors. Use peek
  // functions and memory.
  virtual void collect(Pc&, Record&) {}
  // The machine is about to be taken down, after collect or after a run that failed: let go
  // of what refers to it (a far end plugged into a UART, events it scheduled). Must not throw.
  virtual void release(Pc&) {}
};

}  // namespace varno
