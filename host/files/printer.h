#pragma once
// LPT1 on Linux: the file or device named by VARNO_LPT1, opened for appending when the first
// bytes are printed. With VARNO_LPT1 unset (or empty) the bytes are discarded. The open never
// waits: a FIFO that nobody reads fails at once, as a printer that is switched off.

#include <optional>
#include <string>

#include "platform/dos/printer.h"

namespace varno::host {

class HostPrinter final : public PrinterEndpoint {
 public:
  // No path: a printer that discards what it is given.
  explicit HostPrinter(std::optional<std::string> path) : path_(std::move(path)) {}
  // The printer VARNO_LPT1 names.
  static HostPrinter fromEnvironment();
  ~HostPrinter() override;
  HostPrinter(HostPrinter&& other) noexcept;
  HostPrinter& operator=(HostPrinter&&) = delete;
  HostPrinter(const HostPrinter&) = delete;
  HostPrinter& operator=(const HostPrinter&) = delete;

  // False when the file cannot be opened or written: the printer has failed.
  bool print(std::span<const std::uint8_t> bytes) override;
  // Why the printer first failed, for standard error once the run is over.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  bool open();
  bool failed(const std::string& what, int error);

  std::optional<std::string> path_;
  int fd_ = -1;
  std::optional<std::string> problem_;
};

}  // namespace varno::host
