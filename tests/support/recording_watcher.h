#pragma once
// The watch a host backend asks for, kept so that the test calls it back as the host clock
// does when the descriptor has input.

#include <poll.h>

#include <gtest/gtest.h>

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

  // Waits for input on the watched descriptor and calls back, as the idle host clock does.
  void pump() const {
    ASSERT_GE(watched, 0);
    pollfd ready{.fd = watched, .events = POLLIN, .revents = 0};
    const int guardMs = 5000;  // only ever waited out when something is broken
    ASSERT_EQ(::poll(&ready, 1, guardMs), 1);
    ASSERT_TRUE(ready.revents & POLLIN);
    readable();
  }

  int watched = -1;
  std::function<void()> readable;
};

}  // namespace varno::host
