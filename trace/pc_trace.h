#pragma once
// The timing trace of a run: the machine's pins as a Value Change Dump, written as the run goes.
//
// Per serial port present (scope com1, com2): tx and rx, the data lines at bit level; dtr,
// rts and out2 as the UART drives them; cts, dsr, dcd and ri as the far end drives them; irq4
// or irq3, the port's interrupt output after the OUT2 gate. The timer (scope timer): irq0,
// channel 0's output, whose rising edge is the timer interrupt. The speaker (scope speaker):
// gate (channel 2 counts), data (port 61h bit 1), out (channel 2's square wave while both are
// on; above 20 kHz, out of hearing, it is drawn as a steady mark), hz (the wave's frequency
// while it sounds, 0 otherwise; a real, which logic viewers leave out).
//
// A received frame is reported when it has ended, so its bits lie up to one frame time behind;
// changes are held until no report can come before them any more (the longest frame time of
// the ports' settings, at most a second) and then written in time order. On the host, events
// that fell due while the process was held up run late, dated when they fell due among changes
// dated now: a longer least hold keeps such a gap from folding their bits together.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/trace_sink.h"
#include "trace/vcd_writer.h"

namespace varno {
class Pc;
}

namespace varno::trace {

class PcTrace {
 public:
  // The longest a change is held back.
  static constexpr Nanoseconds longestHold = 1'000'000'000;
  // The fastest speaker wave drawn edge by edge.
  static constexpr double highestDrawnHz = 20000.0;

  PcTrace(TraceOutput& out, TraceHeader header, Nanoseconds leastHold = 0);
  // Finishes at the last time reported, if finish was not called.
  ~PcTrace();
  PcTrace(const PcTrace&) = delete;
  PcTrace& operator=(const PcTrace&) = delete;

  // Declares the signals of `pc` (the ports it has), writes the header and the levels now,
  // and hears every change from then on.
  void attach(Pc& pc);
  // Stops hearing and writes everything up to `end`. Later calls do nothing.
  void finish(Nanoseconds end);

  const VcdWriter& writer() const { return writer_; }

 private:
  class PortSink;
  class TimerSink;
  friend class PortSink;
  friend class TimerSink;
  using SignalId = VcdWriter::SignalId;

  struct Speaker {
    SignalId gate = 0;
    SignalId data = 0;
    SignalId out = 0;
    SignalId hz = 0;
    bool gateOn = false;
    bool drawn = false;  // the wave sounds and is drawn edge by edge
    std::uint32_t divisor = 65536;
    Nanoseconds origin = 0;      // when the wave last started, high
    std::uint64_t nextEdge = 0;  // half periods since then of the next edge to draw
  };

  void put(Nanoseconds at, SignalId signal, double value);
  // A report dated `at` came: what can no longer be preceded goes to the file.
  void reached(Nanoseconds at);
  Nanoseconds hold() const;
  void writeUntil(Nanoseconds until);
  void drawSpeakerUntil(Nanoseconds until);
  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate, bool speakerData);

  TraceHeader header_;
  VcdWriter writer_;
  Nanoseconds leastHold_;
  Pc* pc_ = nullptr;
  std::vector<std::unique_ptr<PortSink>> ports_;
  std::unique_ptr<TimerSink> timer_;
  Speaker speaker_;
  struct PendingChange {
    Nanoseconds at = 0;
    SignalId signal = 0;
    double value = 0;
  };
  // Changes not yet written, by time; equal times keep the order they were reported in. A
  // speaker wave held for a quarter second is thousands of them: kept in blocks, not as nodes.
  std::deque<PendingChange> pending_;
  Nanoseconds latest_ = 0;
  Nanoseconds written_ = 0;
  bool finished_ = false;
};

}  // namespace varno::trace
