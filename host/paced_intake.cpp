/*
 * Feeds the transmitter from a watched descriptor without letting its queue grow past limit_.
 * take() reads while there is room; at the limit pause() drops the watch and schedules resume(),
 * which goes back through start(). Both events share the rule that an id of 0 means none is
 * pending.
 */
#include "host/paced_intake.h"

#include <algorithm>
#include <utility>

namespace varno::host {

PacedIntake::PacedIntake(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
                         InputWatcher& watcher, int fd, Read read, std::size_t limit)
    : scheduler_(scheduler),
      clock_(clock),
      line_(line),
      watcher_(watcher),
      fd_(fd),
      read_(std::move(read)),
      limit_(std::max<std::size_t>(limit, 1)),
      transmitter_(scheduler, clock, line) {}

PacedIntake::~PacedIntake() {
  scheduler_.cancel(unwatchEvent_);
  scheduler_.cancel(resumeEvent_);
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
  scheduler_.cancel(resumeEvent_);
  resumeEvent_ = 0;
  unwatchLater();
}

void PacedIntake::take() {
  while (!stopped_) {
    const std::size_t queued = transmitter_.queued();
    if (queued >= limit_) {
      pause();
      return;
    }
    // With a limit of 16 and 10 queued, read_ is asked for 6.
    if (!read_(limit_ - queued)) {
      return;
    }
  }
}

void PacedIntake::pause() {
  unwatchLater();
  if (resumeEvent_ == 0) {
    // A limit of 16 waits 8 frame times; a limit of 1 still waits one, not zero.
    const auto frames = static_cast<Nanoseconds>(std::max<std::size_t>(limit_ / 2, 1));
    resumeEvent_ = scheduler_.schedule(clock_.now() + frames * line_.lineSettings().frameTime(),
                                       [this] { resume(); });
  }
}

void PacedIntake::resume() {
  resumeEvent_ = 0;
  if (stopped_) {
    return;
  }
  // An unwatch still pending would fire after start() and remove the watch that start() found in
  // place.
  scheduler_.cancel(unwatchEvent_);
  unwatchEvent_ = 0;
  start();
}

void PacedIntake::unwatchLater() {
  if (watching_ && unwatchEvent_ == 0) {
    unwatchEvent_ = scheduler_.schedule(clock_.now(), [this] {
      unwatchEvent_ = 0;
      if (watching_) {
        watcher_.unwatch(fd_);
        watching_ = false;
      }
    });
  }
}

}  // namespace varno::host
