#pragma once
// The file a real run's timing trace goes to (VARNO_TRACE=FILE): a new file put at the name
// (host/system/created_file.h). The text collects in a fixed buffer that is written out when
// it fills, when a write comes writeOutEvery after the last write-out (the trace writes at
// least at each timer edge, so the file follows the run even when the run is killed), and when
// the file is closed; a fatal signal writes out what the buffer holds as well.
// A failed write ends the writing and is kept as a problem for standard error at the end: the
// run itself goes on unchanged.

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "host/system/created_file.h"
#include "trace/vcd_writer.h"

namespace varno::host {

class TraceFile final : public trace::TraceOutput {
 public:
  // The buffer starts zeroed, so all of it is resident from the start; a run's trace is tens
  // of kilobytes, written out in a few pieces of this size.
  static constexpr std::size_t bufferSize = 16 * 1024;
  static constexpr Nanoseconds writeOutEvery = 20'000'000;

  // The trace file VARNO_TRACE names; none when it is unset or empty.
  static std::optional<std::string> pathFromEnvironment();
  // Puts a new file at `path`; throws std::system_error ("open PATH") when it cannot, and
  // std::invalid_argument when `path` holds anything but a regular file.
  explicit TraceFile(const std::string& path);
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void write(std::string_view text) override;
  // Writes out the buffer and closes the file; later writes are dropped.
  void close();
  // Why the trace is incomplete; empty when every byte reached the file.
  const std::string& problem() const { return problem_; }

 private:
  static void writeOutOnSignal(void* context);
  void flush();
  void fail(const char* call);

  CreatedFile file_;
  Nanoseconds lastWriteOut_ = 0;  // monotonic
  std::array<char, bufferSize> buffer_{};
  // Bytes of the buffer that hold text; the signal path reads it, so it only grows by whole
  // appends and drops to 0 after they are written.
  std::atomic<std::size_t> used_ = 0;
  std::atomic<bool> flushing_ = false;
  std::string problem_;
};

}  // namespace varno::host
