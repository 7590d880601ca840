// The trace file of a real run: everything written reaches it, through the buffer or past it; a
// fatal signal's restore writes out what the buffer holds; a failed write is a problem, not a
// crash.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/system/signal_restore.h"
#include "host/trace/trace_file.h"
#include "tests/support/temporary_folder.h"

namespace varno::host {
namespace {

namespace fs = std::filesystem;

class TraceFileTest : public ::testing::Test {
 protected:
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  const testing::TemporaryFolder folder_{"varno-trace-file"};
  const fs::path path_ = folder_.path() / "trace.vcd";
};

TEST_F(TraceFileTest, EveryByteReachesTheFileInOrder) {
  std::string expected;
  {
    TraceFile file(path_.string());
    // Small pieces fill the buffer several times over; one piece is larger than the buffer.
    for (int piece = 0; piece < 20000; ++piece) {
      const std::string text = "#" + std::to_string(piece) + "\n1!\n";
      file.write(text);
      expected += text;
    }
    const std::string large(TraceFile::bufferSize + 10, 'x');
    file.write(large);
    expected += large;
    file.write("#end\n");
    expected += "#end\n";
    EXPECT_EQ(file.problem(), "");
  }
  EXPECT_EQ(contents(), expected);
}

TEST_F(TraceFileTest, FatalSignalRestoreWritesOutWhatTheBufferHolds) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* file = new TraceFile(path_.string());  // never destroyed: the process dies as by a signal
    file->write("$version varno $end\n#5\n");
    runSignalRestores();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(contents(), "$version varno $end\n#5\n");
}

// A file past the size limit stands for a full disk.
TEST_F(TraceFileTest, FailedWriteIsAProblemAndTheRestIsDropped) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TraceFile file(path_.string());
    file.write(std::string(TraceFile::bufferSize, 'x'));
    file.write("more");
    file.close();
    const bool told = file.problem() == path_.string() + ": write: File too large";
    ::_exit(told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What is written reaches the file while the run goes, not only at the end: a write that comes
// writeOutEvery after the last write-out takes the buffer with it.
TEST_F(TraceFileTest, TextReachesTheFileAsTheRunGoes) {
  TraceFile file(path_.string());
  file.write("$version varno $end\n");
  ::usleep(static_cast<useconds_t>(TraceFile::writeOutEvery / 1'000 * 3));
  file.write("#1\n");
  EXPECT_EQ(contents(), "$version varno $end\n#1\n");
}

TEST(TraceFile, FileThatCannotBeCreatedThrows) {
  EXPECT_THROW(TraceFile("/nonexistent-folder/trace.vcd"), std::system_error);
}

TEST(TraceFile, ATraceThatCannotBeMadeStopsTheStartWithTheReason) {
  const std::string command = std::string("VARNO_TRACE=/nonexistent-folder/t.vcd ") + VARNO_BINARY +
                              " /Y </dev/null 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(std::string(buffer, got),
            "varno: VARNO_TRACE=/nonexistent-folder/t.vcd: open /nonexistent-folder/t.vcd: No "
            "such file or directory\n");
}

}  // namespace
}  // namespace varno::host
