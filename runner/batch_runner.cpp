/*
 * Worker threads take entries, run them and write the results in the order taken, sharing their
 * state under one mutex that is released while a job runs. The number an entry gets when taken
 * decides its place in the output; results that finish early wait in a map for those before them.
 * The first exception from next or write stops further taking, and run raises it once the threads
 * are joined.
 */
#include "runner/batch_runner.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace varno::runner {

namespace {

// Scenarios taken but not yet written, per thread: enough that no thread waits for another's
// output while the slowest scenario runs.
constexpr std::size_t heldPerThread = 4;

class BatchScheduler {
 public:
  // A plan with 0 threads runs with one, and so holds up to 4 entries.
  explicit BatchScheduler(const BatchPlan& plan)
      : plan_(plan), mostHeld_(heldPerThread * std::max(plan.threads, 1U)) {}

  BatchTally run() {
    std::vector<std::thread> threads;
    for (unsigned n = 0; n < std::max(plan_.threads, 1U); ++n) {
      threads.emplace_back([this] { work(); });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    return tally_;
  }

 private:
  void work() {
    for (;;) {
      std::unique_lock lock(mutex_);
      // With 2 threads, 8 entries may be taken and unwritten; a ninth waits until the oldest is
      // written.
      room_.wait(lock, [this] { return ended_ || taken_ - written_ < mostHeld_; });
      std::optional<BatchEntry> entry = ended_ ? std::nullopt : take();
      if (!entry) {
        return;
      }
      const std::size_t number = taken_++;
      lock.unlock();
      // Nothing catches here, and an exception leaving a thread ends the program, so job has to
      // turn its failures into results, as runGuarded does for standard exceptions.
      JobResult result = plan_.job(*entry);
      lock.lock();
      finished_.emplace(number, std::move(result));
      writeInOrder();
      room_.notify_all();
    }
  }

  // With the lock held.
  std::optional<BatchEntry> take() {
    try {
      std::optional<BatchEntry> entry = plan_.next();
      if (!entry) {
        end();
      }
      return entry;
    } catch (...) {
      fail();
      return std::nullopt;
    }
  }

  // With the lock held.
  void writeInOrder() {
    // If entries 1 and 2 finish before 0, nothing is written; when 0 comes in, all three go out in
    // one pass.
    while (!finished_.empty() && finished_.begin()->first == written_) {
      const JobResult& result = finished_.begin()->second;
      // After a failure results are dropped unwritten, but written_ still advances.
      if (!failure_) {
        count(result);
        write(result);
      }
      finished_.erase(finished_.begin());
      ++written_;
    }
  }

  void count(const JobResult& result) {
    ++tally_.scenarios;
    if (result.status != runTookPlace) {
      ++tally_.failed;
      tally_.worstStatus = std::max(tally_.worstStatus, result.status);
    }
  }

  void write(const JobResult& result) {
    try {
      plan_.write(result.output);
    } catch (...) {
      fail();
    }
  }

  void fail() {
    if (!failure_) {
      failure_ = std::current_exception();
    }
    end();
  }

  void end() {
    ended_ = true;
    room_.notify_all();
  }

  const BatchPlan& plan_;
  const std::size_t mostHeld_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t taken_ = 0;
  std::size_t written_ = 0;
  bool ended_ = false;
  std::exception_ptr failure_;
  std::map<std::size_t, JobResult> finished_;
  BatchTally tally_;
};

}  // namespace

BatchTally runBatch(const BatchPlan& plan) {
  return BatchScheduler(plan).run();
}

}  // namespace varno::runner
