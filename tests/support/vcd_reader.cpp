/*
 * Parses a VCD text word by word in two phases: the definitions give the timescale and map
 * identifier codes to names, and the rest gives time marks and values. Values inside $dumpvars
 * become initial values, later ones become changes at the latest time mark. Each early return
 * leaves wellFormed false, with what was read so far still in the result.
 */
#include "tests/support/vcd_reader.h"

#include <sstream>

namespace varno::testing {

std::vector<VcdChange> VcdFile::of(std::string_view signal) const {
  std::vector<VcdChange> found;
  for (const VcdChange& change : changes) {
    if (change.signal == signal) {
      found.push_back(change);
    }
  }
  return found;
}

// Relies on the changes being in time order, so the last match wins: with 1 at 100 ns and 0 at 200
// ns, the value at 150 is 1. A signal with neither an initial value nor a change by then gives -1.
double VcdFile::valueAt(std::string_view signal, Nanoseconds at) const {
  const auto start = initial.find(std::string(signal));
  double value = start == initial.end() ? -1 : start->second;
  for (const VcdChange& change : changes) {
    if (change.signal == signal && change.at <= at) {
      value = change.value;
    }
  }
  return value;
}

VcdFile readVcd(const std::string& text) {
  VcdFile file;
  std::map<std::string, std::string> names;  // identifier code -> name
  std::istringstream in(text);
  std::string word;
  bool definitions = true;
  bool dumping = false;
  Nanoseconds now = 0;
  while (in >> word) {
    if (definitions) {
      if (word == "$timescale") {
        std::string unit;
        in >> file.tick >> unit >> word;
        if (unit != "ns" || word != "$end") {
          return file;
        }
      } else if (word == "$var") {
        std::string kind, size, code, name;
        in >> kind >> size >> code >> name >> word;
        names[code] = name;
      } else if (word == "$enddefinitions") {
        in >> word;
        definitions = false;
      }
      continue;
    }
    if (word == "$dumpvars") {
      dumping = true;
    } else if (word == "$end") {
      dumping = false;
    } else if (word[0] == '#') {
      // Marks count in ticks: with a timescale of 100 ns, #5 is 500 ns.
      const Nanoseconds at = std::stoull(word.substr(1)) * file.tick;
      if (!file.times.empty() && at <= file.times.back()) {
        return file;
      }
      file.times.push_back(at);
      now = at;
    } else {
      std::string code;
      double value = 0;
      // A real value and its code are two words, as in "r2.5 !", while a single bit and its code
      // are one, as in "1!". A bit other than 1 is read as 0.
      if (word[0] == 'r') {
        value = std::stod(word.substr(1));
        in >> code;
      } else {
        value = word[0] == '1' ? 1 : 0;
        code = word.substr(1);
      }
      const auto name = names.find(code);
      if (name == names.end()) {
        return file;
      }
      if (dumping) {
        file.initial[name->second] = value;
      } else {
        file.changes.push_back(VcdChange{now, name->second, value});
      }
    }
  }
  file.wellFormed = !definitions;
  return file;
}

}  // namespace varno::testing
