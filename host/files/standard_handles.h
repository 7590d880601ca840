#pragma once
// Standard handles over file descriptors 0 and 1: what they are (a terminal is the console, a
// regular file a file, pipes and other devices other devices), and their bytes.
//
// Output is gathered and written in few calls rather than one per byte. It goes out before the
// machine waits (the owner calls flushOutput() then), before input is read, when the gathered
// bytes fill the buffer, at the end, and when a signal ends the run (through the signal
// restores), so a reader sees every prompt before it is asked and nothing is lost.

#include <signal.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/system/input_watcher.h"
#include "platform/dos/standard_handles.h"

namespace varno::host {

class HostHandles final : public StandardHandles {
 public:
  // Writes to a pipe whose reader has gone then fail as any write does (and are dropped, as DOS
  // drops failed writes to redirected output) instead of killing the run with SIGPIPE before
  // the terminal and the serial line are put back.
  explicit HostHandles(int inputFd = 0, int outputFd = 1);
  ~HostHandles() override;
  HostHandles(const HostHandles&) = delete;
  HostHandles& operator=(const HostHandles&) = delete;

  Kind inputKind() const override { return inputKind_; }
  Kind outputKind() const override { return outputKind_; }
  // One byte, waiting for it; none at the end of the input or when reading fails. Output
  // gathered so far goes out first.
  std::optional<std::uint8_t> readInput() override;
  // Whether a read found the end of the input (or failed), so the program got no answer from it.
  bool inputEnded() const { return inputEnded_; }
  // A pipe, FIFO or device is looked at without waiting; while it has nothing, `watcher` (when
  // given) wakes an idle machine once it has.
  bool inputReady() override;
  void watchInputWith(InputWatcher* watcher) { watcher_ = watcher; }
  // Every byte, through partial writes, by flushOutput() at the latest; failures are dropped.
  void writeOutput(std::span<const std::uint8_t> bytes) override;
  // Writes the gathered output.
  void flushOutput();

  // A terminal that cannot address cells takes the screen bytes as redirected output does, in
  // its own character set: the glyphs of bytes 80h to FFh as UTF-8 when the locale says so.
  void treatOutputAsRedirected();

  // What a descriptor is as a DOS handle.
  static Kind kindOf(int fd);

 private:
  static constexpr std::size_t outputBufferSize = 4096;

  // Async-signal-safe: what is gathered, unless the signal came in the middle of a flush (the
  // writer was held up by its reader; the handler would be too).
  static void flushFromSignal(void* self);
  void gather(std::span<const std::uint8_t> bytes);

  int inputFd_;
  int outputFd_;
  InputWatcher* watcher_ = nullptr;
  bool watching_ = false;
  Kind inputKind_;
  Kind outputKind_;
  struct sigaction brokenPipeAtStart_ {};
  // Bytes are stored before the count that covers them, so a signal handler sees only whole ones.
  std::array<std::uint8_t, outputBufferSize> gathered_{};
  std::atomic<std::size_t> gatheredCount_{0};
  std::atomic<bool> flushing_{false};
  // Without a signal restore slot, output is written at once.
  bool gathering_ = false;
  bool glyphsAsUtf8_ = false;
  bool inputEnded_ = false;
};

}  // namespace varno::host
