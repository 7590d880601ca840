#pragma once
// An interrupt request line of the bus. Each device drives it through an output of its own; the
// line is high while any output on it is high, as several cards on one ISA line are. Whoever
// takes the line (the interrupt controller's input, a trace) listens to its changes.

#include <functional>
#include <vector>

namespace varno {

class InterruptLine {
 public:
  using Listener = std::function<void(bool high)>;

  InterruptLine() = default;
  InterruptLine(const InterruptLine&) = delete;
  InterruptLine& operator=(const InterruptLine&) = delete;

  bool high() const { return highOutputs_ > 0; }
  // Called at every change of the line's level, in the order added.
  void listen(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  friend class InterruptOutput;
  void outputChanged(bool high);

  int highOutputs_ = 0;
  std::vector<Listener> listeners_;
};

// One device's output onto a line. It goes low when the device goes.
class InterruptOutput {
 public:
  explicit InterruptOutput(InterruptLine& line) : line_(line) {}
  ~InterruptOutput() { set(false); }
  InterruptOutput(const InterruptOutput&) = delete;
  InterruptOutput& operator=(const InterruptOutput&) = delete;

  void set(bool high);
  // Low, then high again: a fresh edge for an edge-triggered controller (the line stays high
  // throughout when another output holds it).
  void pulse();
  bool high() const { return high_; }

 private:
  InterruptLine& line_;
  bool high_ = false;
};

}  // namespace varno
