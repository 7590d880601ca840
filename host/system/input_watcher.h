#pragma once
// How a host serial backend is woken when its descriptor has input: the host clock in a run.

#include <functional>

namespace varno::host {

class InputWatcher {
 public:
  virtual ~InputWatcher() = default;
  virtual void watch(int fd, std::function<void()> onReadable) = 0;
  virtual void unwatch(int fd) = 0;
};

// The watcher of a clock that has watch(fd, callback) and unwatch(fd), such as HostClock.
template <typename Clock>
class ClockWatcher final : public InputWatcher {
 public:
  explicit ClockWatcher(Clock& clock) : clock_(clock) {}
  void watch(int fd, std::function<void()> onReadable) override {
    clock_.watch(fd, std::move(onReadable));
  }
  void unwatch(int fd) override { clock_.unwatch(fd); }

 private:
  Clock& clock_;
};

}  // namespace varno::host
