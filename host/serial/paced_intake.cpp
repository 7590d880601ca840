/*
 * Moves input from a watched descriptor into a LineTransmitter, reading only as much as its queue
 * has room for. A wake runs take; a full queue leads to pause, which drops the watch and sets a
 * timer, and resume watches and reads again.
 */
#include "host/serial/paced_intake.h"

#include <algorithm>
#include <utility>

namespace varno::host {

PacedIntake::PacedIntake(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
                         InputWatcher& watcher, int fd, Read read, std::size_t limit)
    : clock_(clock),
      line_(line),
      watcher_(watcher),
      fd_(fd),
      read_(std::move(read)),
      limit_(std::max<std::size_t>(limit, 1)),
      transmitter_(scheduler, clock, line),
      unwatchStep_(scheduler),
      resumeTimer_(scheduler) {}

PacedIntake::~PacedIntake() {
  if (watching_) {
    watcher_.unwatch(fd_);
  }
}

void PacedIntake::start() {
  stopped_ = false;
  if (!watching_) {
    watcher_.watch(fd_, [this] { take(); });
    watching_ = true;
  }
  take();
}

void PacedIntake::stop() {
  stopped_ = true;
  resumeTimer_.cancel();
  unwatchLater();
}

void PacedIntake::take() {
  for (int reads = 0; reads < readsPerWake && !stopped_; ++reads) {
    const std::size_t queued = transmitter_.queued();
    if (queued >= limit_) {
      pause();
      return;
    }
    if (!read_(limit_ - queued)) {
      return;
    }
  }
}

void PacedIntake::pause() {
  unwatchLater();
  if (!resumeTimer_.pending()) {
    // A limit of 16 waits 8 frame times, time for about half the queue to drain before reading
    // resumes.
    const auto frames = static_cast<Nanoseconds>(std::max<std::size_t>(limit_ / 2, 1));
    resumeTimer_.schedule(clock_.now() + frames * line_.lineSettings().frameTime(),
                          [this] { resume(); });
  }
}

void PacedIntake::resume() {
  if (stopped_) {
    return;
  }
  // An unwatch still pending would otherwise run after start, which sees watching_ true and adds
  // no new watch, and leave the descriptor unwatched.
  unwatchStep_.cancel();
  start();
}

void PacedIntake::unwatchLater() {
  if (watching_ && !unwatchStep_.pending()) {
    unwatchStep_.schedule(clock_.now(), [this] {
      if (watching_) {
        watcher_.unwatch(fd_);
        watching_ = false;
      }
    });
  }
}

}  // namespace varno::host
