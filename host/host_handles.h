#pragma once
// Standard handles over file descriptors 0 and 1: what they are (a terminal is the console, a
// regular file a file, pipes and other devices other devices), and their bytes.

#include <signal.h>

#include <cstdint>
#include <optional>
#include <span>

#include "host/input_watcher.h"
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
  // One byte, waiting for it; none at the end of the input or when reading fails.
  std::optional<std::uint8_t> readInput() override;
  // A pipe, FIFO or device is looked at without waiting; while it has nothing, `watcher` (when
  // given) wakes an idle machine once it has.
  bool inputReady() override;
  void watchInputWith(InputWatcher* watcher) { watcher_ = watcher; }
  // Every byte, through partial writes; failures are dropped.
  void writeOutput(std::span<const std::uint8_t> bytes) override;

  // A terminal that cannot address cells takes the screen bytes as redirected output does.
  void treatOutputAsRedirected() {
    if (outputKind_ == Kind::console) {
      outputKind_ = Kind::otherDevice;
    }
  }

  // What a descriptor is as a DOS handle.
  static Kind kindOf(int fd);

 private:
  int inputFd_;
  int outputFd_;
  InputWatcher* watcher_ = nullptr;
  bool watching_ = false;
  Kind inputKind_;
  Kind outputKind_;
  struct sigaction brokenPipeAtStart_ {};
};

}  // namespace varno::host
