#pragma once
// The watch a backend asks for; the test calls it back, as the host clock does on input.

#include <functional>
#include <utility>

#include "host/system/input_watcher.h"

namespace varno::host {

class RecordingWatcher final : public InputWatcher {
 public:
  void watch(int fd, std::function<void()> onReadable) override {
    watched = fd;
    readable = std::move(onReadable);
  }
  void unwatch(int) override { watched = -1; }
  int watched = -1;
  std::function<void()> readable;
};

}  // namespace varno::host
