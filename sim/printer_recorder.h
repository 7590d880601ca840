#pragma once
// A printer on LPT1 that keeps every byte it receives, for the scenario report.

#include <string>

#include "platform/dos/printer.h"

namespace varno::sim {

class PrinterRecorder final : public PrinterEndpoint {
 public:
  bool print(std::span<const std::uint8_t> bytes) override;
  // From now on the printer fails what it is given (out of paper, switched off).
  void setFailing(bool failing) { failing_ = failing; }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool failing_ = false;
};

}  // namespace varno::sim
