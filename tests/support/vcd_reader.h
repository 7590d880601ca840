#pragma once
// Reads back a Value Change Dump as the trace writes it, for tests: the signals by name, their
// initial values and every change in file order, with its time in nanoseconds.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace varno::testing {

struct VcdChange {
  Nanoseconds at = 0;
  std::string signal;
  double value = 0;
  bool operator==(const VcdChange&) const = default;
};

struct VcdFile {
  Nanoseconds tick = 0;  // the timescale
  std::map<std::string, double> initial;
  std::vector<VcdChange> changes;
  std::vector<Nanoseconds> times;  // every time mark, in file order
  bool wellFormed = false;         // parsed to the end, time marks never going back

  // The changes of one signal, in order.
  std::vector<VcdChange> of(std::string_view signal) const;
  // The signal's value at `at` (changes at `at` included).
  double valueAt(std::string_view signal, Nanoseconds at) const;
};

VcdFile readVcd(const std::string& text);

}  // namespace varno::testing
