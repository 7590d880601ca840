// The restores run when a signal ends the process, a stack overflow's SIGSEGV included: its
// handler has a stack of its own. Each case runs in a child process that the signal ends.

#include "host/system/signal_restore.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <functional>
#include <string>

namespace varno::host {
namespace {

constexpr char restoreMark = 'R';

void writeMark(void* context) {
  const int fd = *static_cast<int*>(context);
  [[maybe_unused]] const ssize_t written = ::write(fd, &restoreMark, 1);
}

// Far deeper than any stack (a million pages): each frame holds a page the optimiser cannot
// drop.
volatile int deepestFrame = 1 << 20;

[[gnu::noinline]] int overflowTheStack(int depth) {
  if (depth == deepestFrame) {
    return 0;
  }
  constexpr int frameBytes = 4096;
  volatile char frame[frameBytes] = {};
  frame[depth % frameBytes] = static_cast<char>(depth);
  return overflowTheStack(depth + 1) + frame[0];
}

struct Ending {
  std::string name;
  std::function<void()> end;
  int signalNumber;
};

TEST(SignalRestore, RunsTheRestoresWhenASignalEndsTheProcess) {
  const Ending endings[] = {
      {"SIGTERM", [] { std::raise(SIGTERM); }, SIGTERM},
      {"stack overflow", [] { overflowTheStack(0); }, SIGSEGV},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe[0]);
      addSignalRestore(writeMark, &pipe[1]);
      ending.end();
      ::_exit(0);
    }
    ::close(pipe[1]);
    char mark = 0;
    const ssize_t got = ::read(pipe[0], &mark, 1);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(mark, restoreMark);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), ending.signalNumber);
  }
}

}  // namespace
}  // namespace varno::host
