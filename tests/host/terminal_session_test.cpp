/*
 * Checks that a TerminalSession puts a terminal into raw mode and gives it back however the
 * process ends. A pseudo-terminal stands in for the user's: its modes are read before, during and
 * after a session, and drain() shows what was written to the screen. Endings by signal or exit run
 * in a forked child; the parent keeps the pseudo-terminal open and inspects it once the child has
 * been reaped.
 */
#include "host/terminal/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/pty_pair.h"

namespace varno::host {
namespace {

termios modesOf(int fd) {
  termios modes{};
  EXPECT_EQ(::tcgetattr(fd, &modes), 0);
  return modes;
}

// Raw here means no echo, line editing, signal keys, carriage return translation or flow control
// on input. Output flags are left out, since the session does not change them.
bool isRaw(const termios& modes) {
  return (modes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
         (modes.c_iflag & (ICRNL | IXON)) == 0;
}

// Compares the four flag words; control characters and line speeds are not looked at.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// Runs `body` in a child process and returns how it ended, as waitpid reports it.
template <typename Body>
int inChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit noCore{0, 0};  // SIGQUIT and SIGABRT would leave a core file behind
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A body that returns falls through to exit status 99, which the callers' checks reject, so a
    // signal that failed to end the child is noticed.
    body();
    ::_exit(99);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

TEST(TerminalSession, SwitchesATerminalToRawModeAndBack) {
  PtyPair pty;
  const termios before = modesOf(pty.slave);
  ASSERT_FALSE(isRaw(before));
  {
    TerminalSession session(TerminalSession::Screen::untouched, pty.slave, pty.slave);
    EXPECT_TRUE(session.rawInput());
    const termios during = modesOf(pty.slave);
    EXPECT_TRUE(isRaw(during));
    EXPECT_EQ(during.c_oflag, before.c_oflag) << "output processing is left alone";
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  }
  EXPECT_TRUE(sameModes(modesOf(pty.slave), before));
  EXPECT_EQ(pty.drain(), "") << "the destructor writes nothing: the renderer gives the screen back";
}

TEST(TerminalSession, LeavesInputThatIsNoTerminalAlone) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  {
    TerminalSession session(TerminalSession::Screen::untouched, pipeFds[0], pipeFds[1]);
    EXPECT_FALSE(session.rawInput());
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(TerminalSession, IsOneAtATime) {
  PtyPair pty;
  // This session must still be alive when the second one is constructed, as that overlap is what
  // throws.
  TerminalSession session(TerminalSession::Screen::untouched, pty.slave, pty.slave);
  EXPECT_THROW(TerminalSession(TerminalSession::Screen::untouched, pty.slave, pty.slave),
               std::logic_error);
}

class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, RestoresTheTerminalAndTheCursorThenEndsAsTheSignalWould) {
  PtyPair pty;
  const termios before = modesOf(pty.slave);
  const int signalNumber = GetParam();
  const int status = inChild([&] {
    TerminalSession session(TerminalSession::Screen::drawn, pty.slave, pty.slave);
    // Row 12, column 34: the same numbers come back in the expected cursor sequence "\x1b[12;34H".
    session.setExitCursor(12, 34);
    ::raise(signalNumber);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), signalNumber);
  EXPECT_TRUE(sameModes(modesOf(pty.slave), before));
  // CAN (0x18) first cancels an escape sequence the signal may have cut short; then colours are
  // reset, the cursor is placed and made visible.
  EXPECT_EQ(pty.drain(), "\x18\x1b[0m\x1b[12;34H\x1b[?25h");
}

// sigabbrev_np names each case after its signal, such as TERM for SIGTERM.
INSTANTIATE_TEST_SUITE_P(TerminalSession, FatalSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

TEST(TerminalSession, AnIgnoredSignalStaysIgnored) {
  PtyPair pty;
  const int status = inChild([&] {
    ::signal(SIGHUP, SIG_IGN);
    // The signal is ignored before the session starts. Had the session installed its handler over
    // that, the raise would end the child and WIFEXITED would be false.
    TerminalSession session(TerminalSession::Screen::untouched, pty.slave, pty.slave);
    ::raise(SIGHUP);
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalSession, ExitWithoutUnwindingStillRestores) {
  PtyPair pty;
  const termios before = modesOf(pty.slave);
  const int status = inChild([&] {
    TerminalSession session(TerminalSession::Screen::drawn, pty.slave, pty.slave);
    // std::exit does not destroy automatic objects, so the session's destructor never runs here
    // and the restore has to come from the exit itself.
    std::exit(3);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(sameModes(modesOf(pty.slave), before));
  EXPECT_NE(pty.drain().find("\x1b[?25h"), std::string::npos);
}

}  // namespace
}  // namespace varno::host
