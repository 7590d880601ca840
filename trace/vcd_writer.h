#pragma once
// A Value Change Dump (IEEE 1364) writer: signals are declared first, each in a scope and with
// its initial value; then values come in time order and only real changes are written.
//
// The timescale is 100 ns: a bit at 115200 bit/s spans 87 ticks, and a viewer that turns
// ticks into samples (sigrok, PulseView) holds 10 million of them per second of machine time.
// Names are unique over the whole file (`com1_tx`, not `tx` twice), since sigrok drops the
// scopes and names channels by their names alone, and comments go in the header only (sigrok
// reads no changes after a comment among them).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace varno::trace {

// Where the text goes. Implementations keep their own failures: a trace that cannot be
// written never stops the run.
class TraceOutput {
 public:
  virtual ~TraceOutput() = default;
  virtual void write(std::string_view text) = 0;
};

struct TraceHeader {
  std::string date;  // empty: no $date section
  std::string version;
  std::vector<std::string> comments;  // one $comment section each
};

class VcdWriter {
 public:
  static constexpr Nanoseconds tick = 100;
  enum class Kind : std::uint8_t { wire, real };
  using SignalId = std::uint16_t;

  explicit VcdWriter(TraceOutput& out) : out_(out) {}
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Before start. Wires hold 0 or 1.
  SignalId declare(std::string_view scope, std::string_view name, Kind kind, double initial);
  // The header, the declarations and the initial values, dated `at`.
  void start(Nanoseconds at, const TraceHeader& header);
  // A value at `at`. Time never runs back in the file: a change dated before the last time
  // written is written at that time.
  void change(Nanoseconds at, SignalId signal, double value);
  // The closing time mark, so that viewers show the run up to its end.
  void finish(Nanoseconds at);

  double value(SignalId signal) const { return signals_[signal].value; }
  std::size_t changesWritten() const { return changesWritten_; }

 private:
  struct Signal {
    std::string scope;
    std::string name;
    Kind kind = Kind::wire;
    double value = 0;
    std::string code;
  };
  void writeTime(Nanoseconds at);
  void writeValue(const Signal& signal);

  TraceOutput& out_;
  std::vector<Signal> signals_;
  bool started_ = false;
  std::uint64_t lastTick_ = 0;
  std::size_t changesWritten_ = 0;
};

}  // namespace varno::trace
