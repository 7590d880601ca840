/*
 * Runs the standard handles over real descriptors: a terminal pair, regular files, pipes and the
 * null device. The input tests follow bytes up to the end of the input and check when there is
 * something to read. The output tests check that gathered bytes leave whole, in order and once,
 * whichever event sends them out. The tests open and close the descriptors themselves.
 */
#include "host/files/standard_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/system/signal_restore.h"
#include "host/terminal/session.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_watcher.h"
#include "tests/support/temporary_folder.h"

namespace varno::host {
namespace {

using Kind = StandardHandles::Kind;

// A regular file, open for reading and writing.
struct TemporaryFile {
  ~TemporaryFile() { ::close(fd); }
  // Must stand before fd, whose initializer asks the folder for a path. The destructor closes fd
  // before the folder member is destroyed.
  const testing::TemporaryFolder folder{"varno-handles"};
  const int fd = ::open(folder.file("file").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
};

TEST(HostHandles, TellsTerminalsFilesAndOtherDevicesApart) {
  PtyPair pty;
  TemporaryFile file;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int nullDevice = ::open("/dev/null", O_RDWR);
  ASSERT_GE(nullDevice, 0);

  EXPECT_EQ(HostHandles::kindOf(pty.slave), Kind::console);
  EXPECT_EQ(HostHandles::kindOf(file.fd), Kind::file);
  EXPECT_EQ(HostHandles::kindOf(pipeFds[0]), Kind::otherDevice);
  EXPECT_EQ(HostHandles::kindOf(nullDevice), Kind::otherDevice);
  ::close(nullDevice);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  // Checked before anything else is opened, since the system may give a freed number to the next
  // descriptor.
  EXPECT_EQ(HostHandles::kindOf(pipeFds[0]), Kind::otherDevice) << "a closed handle";

  HostHandles handles(pty.slave, file.fd);
  EXPECT_EQ(handles.inputKind(), Kind::console);
  EXPECT_EQ(handles.outputKind(), Kind::file);
}

TEST(HostHandles, ReadsInputByteByByteUntilItsEnd) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // 0xFF is -1 as a signed char, so it would pass for an end marker if bytes were not kept apart
  // from the end.
  ASSERT_EQ(::write(pipeFds[1], "Y\r\xFF", 3), 3);
  ::close(pipeFds[1]);
  HostHandles handles(pipeFds[0], STDOUT_FILENO);

  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>('Y'));
  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>('\r'));
  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>(0xFF));
  // The writer has closed and all three bytes are taken, but the end counts as reached only once a
  // read has found it.
  EXPECT_FALSE(handles.inputEnded());
  EXPECT_EQ(handles.readInput(), std::nullopt);
  EXPECT_TRUE(handles.inputEnded());
  EXPECT_EQ(handles.readInput(), std::nullopt) << "and stays at the end";
  ::close(pipeFds[0]);
}

TEST(HostHandles, NonBlockingInputIsWaitedFor) {
  int pipeFds[2];
  // A read from this pipe while it is empty fails with EAGAIN instead of waiting. The thread may
  // write after readInput has begun, so that failure must not be taken for the end.
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
  HostHandles handles(pipeFds[0], STDOUT_FILENO);
  std::thread writer([&] {
    ASSERT_EQ(::write(pipeFds[1], "N", 1), 1);
    ::close(pipeFds[1]);
  });
  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>('N'));
  writer.join();
  EXPECT_EQ(handles.readInput(), std::nullopt);
  ::close(pipeFds[0]);
}

TEST(HostHandles, WritesEveryByteThroughPartialWrites) {
  // More than a pipe holds, so the writes come back partial while the reader catches up.
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast keeps the low 8 bits: i = 36 gives 252 and i = 37 gives 259, stored as 3.
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  std::vector<std::uint8_t> received;
  // The reader makes its own end blocking again, so read waits for more bytes and returns 0 only
  // after the write end is closed.
  std::thread reader([&] {
    ::fcntl(pipeFds[0], F_SETFL, 0);
    std::uint8_t buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      received.insert(received.end(), buffer, buffer + count);
    }
  });
  {
    // The handles are gone before the write end closes, so whatever they still hold goes out
    // before the reader sees the end.
    HostHandles handles(STDIN_FILENO, pipeFds[1]);
    handles.writeOutput(bytes);
  }
  ::close(pipeFds[1]);
  // The reader fills received from its own thread, so the comparison has to wait for the join.
  reader.join();
  ::close(pipeFds[0]);
  EXPECT_EQ(received, bytes);
}

// Needs a non-blocking descriptor: once the pipe is drained, read fails and ends the loop. A
// blocking pipe with its writer open would wait here for ever.
std::string readAvailable(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Short writes are gathered; a write larger than the buffer passes it. Whichever way the
// gathered bytes go out, all of them come, in the order written.
TEST(HostHandles, GatheredOutputComesWholeAndInOrderAtEachWayOut) {
  // The pieces come to 8 + 5000 + 2 + 2 + 3000 + 3000 + 1 = 11013 bytes, which fit in a Linux
  // pipe's default 64 KiB, so no reader has to run meanwhile.
  const std::vector<std::string> pieces{"Setting ", std::string(5000, 'x'), "\r\n",
                                        "OK",       std::string(3000, 'y'), std::string(3000, 'z'),
                                        "!"};
  std::string written;
  for (const std::string& piece : pieces) {
    written += piece;
  }
  struct WayOut {
    const char* name;
    // Takes the optional itself, not the handles, so that one way out can destroy them.
    std::function<void(std::optional<HostHandles>&)> take;
  };
  const std::vector<WayOut> waysOut{
      {"a flush before a wait", [](auto& handles) { handles->flushOutput(); }},
      {"reading input", [](auto& handles) { EXPECT_EQ(handles->readInput(), std::nullopt); }},
      {"the end of the run", [](auto& handles) { handles.reset(); }},
      {"the signal path", [](auto&) { runSignalRestores(); }},
  };
  for (const WayOut& way : waysOut) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
    // Reading the null device gives the end at once, so the way out through readInput cannot wait.
    const int nullDevice = ::open("/dev/null", O_RDONLY);
    std::optional<HostHandles> handles(std::in_place, nullDevice, pipeFds[1]);
    for (const std::string& piece : pieces) {
      handles->writeOutput(bytesOf(piece));
    }
    way.take(handles);
    EXPECT_EQ(readAvailable(pipeFds[0]), written) << way.name;
    // Destroying the handles is itself a way out, so it must find nothing left to send. After the
    // way that already reset them, this does nothing.
    handles.reset();
    EXPECT_EQ(readAvailable(pipeFds[0]), "") << way.name << ": nothing twice";
    ::close(nullDevice);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  }
}

TEST(HostHandles, ASignalEndingTheRunWritesTheGatheredOutputFirst) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    HostHandles handles(STDIN_FILENO, pipeFds[1]);
    TerminalSession session(TerminalSession::Screen::untouched, pipeFds[1], pipeFds[1]);
    // The child neither flushes nor leaves this scope before the signal is raised.
    handles.writeOutput(bytesOf("Take the modem off-hook? [Y,n] "));
    ::raise(SIGTERM);
    ::_exit(99);
  }
  ::close(pipeFds[1]);
  std::string received;
  char buffer[256];
  ssize_t count = 0;
  // Ends when the child dies, because the parent has already closed its own copy of the write end.
  // With that copy open, read would never return 0.
  while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Had the child outlived the signal, it would have exited with 99 and failed here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(received, "Take the modem off-hook? [Y,n] ");
}

TEST(HostHandles, AVanishedReaderDoesNotKillTheRun) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  HostHandles handles(STDIN_FILENO, pipeFds[1]);
  const std::uint8_t line[] = {'Y', 'e', 's', '\r', '\n'};
  handles.writeOutput(line);  // EPIPE, dropped as DOS drops it, and no SIGPIPE
  ::close(pipeFds[1]);
  // SIGPIPE would by default end the whole test process, so getting this far is the check.
  SUCCEED();
}

// A pipe that its writer keeps open is looked at, never waited on: the machine polls it like
// the keyboard and is woken when it has something; a file is always ready.
TEST(HostHandles, AnEmptyPipeIsNotReadyAndWakesTheMachineWhenItIs) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  RecordingWatcher watcher;
  {
    HostHandles handles(pipeFds[0], STDOUT_FILENO);
    handles.watchInputWith(&watcher);
    // Asking while the pipe is empty is also what sets the watch, as the next check shows.
    EXPECT_FALSE(handles.inputReady());
    EXPECT_EQ(watcher.watched, pipeFds[0]);
    ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
    // The test calls the callback by hand, in the place of a clock that saw the descriptor become
    // ready.
    watcher.readable();
    EXPECT_EQ(watcher.watched, -1) << "woken once";
    EXPECT_TRUE(handles.inputReady());
    EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>('y'));
    EXPECT_FALSE(handles.inputReady());
    ::close(pipeFds[1]);
    EXPECT_TRUE(handles.inputReady()) << "its end is ready to be read";
    EXPECT_EQ(handles.readInput(), std::nullopt);
  }
  // No watch may outlive the handles, or its callback would reach a destroyed object.
  EXPECT_EQ(watcher.watched, -1);
  ::close(pipeFds[0]);

  TemporaryFile file;
  HostHandles fromFile(file.fd, STDOUT_FILENO);
  EXPECT_TRUE(fromFile.inputReady());
}

}  // namespace
}  // namespace varno::host
