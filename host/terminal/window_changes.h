#pragma once
// Tells whether the terminal's window may have changed size since the last look: SIGWINCH
// sets a flag, so a renderer asks the terminal for its size only after the signal instead of
// at every frame. The handler is installed while at least one watch exists (with SA_RESTART,
// so that calls in progress are resumed) and the previous action comes back after the last.

namespace varno::host {

class WindowChanges {
 public:
  WindowChanges();
  ~WindowChanges();
  WindowChanges(const WindowChanges&) = delete;
  WindowChanges& operator=(const WindowChanges&) = delete;

  // True once for each batch of SIGWINCH signals since the last call (or since construction).
  bool take();

 private:
  unsigned seen_ = 0;
};

}  // namespace varno::host
