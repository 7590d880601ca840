/*
 * Starts a child on a new pseudo-terminal and drives everything through pump, which polls the
 * terminal's master side and the child's pidfd. Output read there is appended to output_ and fed
 * to the emulator; the emulator's replies go back to the child through send. The child's end and
 * the terminal's end are tracked apart, in status_ and terminalOpen_, since either can come first.
 * The waits call pump until their condition holds or the guard time is used up, so the screen
 * moves on only while a test is waiting.
 */
#include "tests/support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace varno::test {

namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> entries;
  // Keyed by name, so a later entry replaces an earlier one: TERM=xterm replaces the inherited
  // TERM, and an override replaces both.
  auto add = [&](const std::string& entry) { entries[entry.substr(0, entry.find('='))] = entry; };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with("VARNO_") && !entry.starts_with("NO_COLOR=")) {
      add(*e);
    }
  }
  add("TERM=xterm");
  for (const std::string& entry : overrides) {
    add(entry);
  }
  std::vector<std::string> result;
  for (auto& [name, entry] : entries) {
    result.push_back(entry);
  }
  return result;
}

// The pointers lead into the strings themselves, so the vector must outlive them and stay
// unchanged until exec. The null at the end is what execve needs to find the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
void redirect(const char* path, int flags, int fd) {
  const int opened = ::open(path, flags, 0644);
  if (opened < 0 || ::dup2(opened, fd) < 0) {
    ::_exit(126);
  }
  ::close(opened);
}

// Follows the shell's way: exit status 3 stays 3, and an end by SIGKILL (9) gives 137.
int decodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

PtyHarness::PtyHarness(const PtyCommand& command) : terminal_(command.rows, command.columns) {
  // Everything that allocates is done before the fork, so the child only has to redirect, exec or
  // exit.
  std::vector<std::string> argvStrings{command.path};
  argvStrings.insert(argvStrings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> envStrings = environmentWith(command.env);
  std::vector<char*> argv = pointersTo(argvStrings);
  std::vector<char*> envp = pointersTo(envStrings);
  const char* stdinFile = command.stdinFile ? command.stdinFile->c_str() : nullptr;
  const char* stdoutFile = command.stdoutFile ? command.stdoutFile->c_str() : nullptr;

  winsize size{};
  size.ws_row = static_cast<unsigned short>(command.rows);
  size.ws_col = static_cast<unsigned short>(command.columns);
  child_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) {
    fail("forkpty");
  }
  if (child_ == 0) {
    // forkpty has already put the terminal on descriptors 0, 1 and 2; a file replaces just the one
    // it is meant for.
    if (stdinFile != nullptr) {
      redirect(stdinFile, O_RDONLY, STDIN_FILENO);
    }
    if (stdoutFile != nullptr) {
      redirect(stdoutFile, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  childFd_ = static_cast<int>(::syscall(SYS_pidfd_open, child_, 0));
  if (childFd_ < 0) {
    // kill and waitpid may change errno, so the cause is kept for the exception. The destructor
    // does not run when the constructor throws, so the child is ended here.
    const int error = errno;
    ::kill(child_, SIGKILL);
    reap(true);
    errno = error;
    fail("pidfd_open");
  }
  terminal_.onReply([this](std::string_view reply) { send(reply); });
}

PtyHarness::~PtyHarness() {
  // A test that failed shows the whole screen, whichever check it was.
  if (::testing::Test::HasFailure()) {
    std::string screen;
    for (int row = 1; row <= terminal_.rows(); ++row) {
      screen += terminal_.row(row) + "\n";
    }
    std::fprintf(stderr, "The screen at the end:\n%s", screen.c_str());
  }
  // Without a status the child has not been reaped; the kill makes the blocking wait short.
  if (!status_) {
    ::kill(child_, SIGKILL);
    reap(true);
  }
  if (childFd_ >= 0) {
    ::close(childFd_);
  }
  ::close(master_);
}

void PtyHarness::resizeWindow(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) {
    fail("ioctl(TIOCSWINSZ)");
  }
}

void PtyHarness::send(std::string_view bytes) {
  // A write may take only part of the bytes, so the rest goes round again.
  while (!bytes.empty()) {
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("write to the pseudo-terminal");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtyHarness::pump(std::chrono::steady_clock::duration timeout) {
  if (!terminalOpen_) {
    return false;
  }
  pollfd entries[2] = {{.fd = master_, .events = POLLIN, .revents = 0},
                       {.fd = childFd_, .events = POLLIN, .revents = 0}};
  // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the caller spin until the
  // deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  // Once the child is reaped its pidfd stays readable, which would end each poll at once, so from
  // then on only the terminal is polled.
  const int ready = ::poll(entries, status_ ? 1 : 2, static_cast<int>(ms));
  if (ready < 0 && errno != EINTR) {
    fail("poll");
  }
  if (!status_ && (entries[1].revents & POLLIN)) {
    reap(false);
  }
  if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[4096];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count > 0) {
      output_.append(buffer, static_cast<std::size_t>(count));
      terminal_.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
    } else if (count == 0 || errno == EIO) {
      terminalOpen_ = false;  // every slave descriptor is closed and all output is read
    } else if (errno != EINTR && errno != EAGAIN) {
      fail("read from the pseudo-terminal");
    }
  }
  return terminalOpen_;
}

void PtyHarness::reap(bool wait) {
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(child_, &status, wait ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG waitpid gives 0 while the child still runs, and status_ then stays empty.
  if (done == child_) {
    status_ = decodeStatus(status);
  }
}

bool PtyHarness::waitFor(const std::function<bool(const EmulatedTerminal&)>& done, Guard guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!done(terminal_)) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero() || !pump(left)) {
      return done(terminal_);
    }
  }
  return true;
}

bool PtyHarness::waitForText(std::string_view text, Guard guard) {
  return waitFor(
      [text](const EmulatedTerminal& screen) {
        for (int row = 1; row <= screen.rows(); ++row) {
          if (screen.row(row).find(text) != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      guard);
}

std::optional<int> PtyHarness::waitForExit(Guard guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  // Both are needed: a child that has ended may leave output unread, and one that has closed its
  // terminal may still be running.
  while (!status_ || terminalOpen_) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) {
      return std::nullopt;
    }
    if (!pump(left) && !status_) {
      // The terminal is closed; the child is ending or has closed it and runs on.
      pollfd entry{.fd = childFd_, .events = POLLIN, .revents = 0};
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      if (::poll(&entry, 1, static_cast<int>(ms)) > 0) {
        reap(false);
      }
    }
  }
  return status_;
}

}  // namespace varno::test
