#pragma once
// A trace written to a standard stream (a file of the simulation, a string in a test).

#include <ostream>
#include <string_view>

#include "trace/vcd_writer.h"

namespace varno::trace {

class StreamOutput final : public TraceOutput {
 public:
  explicit StreamOutput(std::ostream& out) : out_(out) {}
  void write(std::string_view text) override {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

 private:
  std::ostream& out_;
};

}  // namespace varno::trace
