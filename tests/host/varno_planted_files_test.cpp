// The files VARNO makes at names the user gave (the run report, the trace, the WAV file) and
// what is planted at those names: a FIFO, a symlink, a device or a folder stops the start at
// once (status 255) and stays as it was; a hard link's other name keeps its bytes; the report's
// old predictable temporary name means nothing; a killed run leaves its trace readable up to
// where it was and no temporary file.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/modem_on_pty.h"
#include "tests/support/pty_harness.h"
#include "tests/support/sigrok.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

namespace fs = std::filesystem;

// A file VARNO makes: the setting that names it and how the file it wrote begins.
struct MadeFile {
  const char* name;
  std::string setting;  // "VARNO_TRACE=" and so on, the path follows
  std::string begins;
};

const std::vector<MadeFile> madeFiles{
    {"report", "VARNO_REPORT=", "{"},
    {"trace", "VARNO_TRACE=", "$date"},
    {"WAV file", "VARNO_SPEAKER=wav:", "RIFF"},
};

PtyCommand runWith(const MadeFile& made, const std::string& path) {
  PtyCommand command(VARNO_BINARY, {"/Y", "/P1"});
  command.env = {"VARNO_COM1=sim", "VARNO_SPEAKER=none", made.setting + path};
  return command;
}

struct Planted {
  const char* what;
  std::function<std::string(const testing::TemporaryFolder&, const std::string& victim)> plant;
};

TEST(VarnoPlantedFiles, AnythingButARegularFileAtTheNameStopsTheStartAndIsLeftAsItWas) {
  const std::vector<Planted> planted{
      {"a FIFO without a reader",
       [](const auto& folder, const auto&) {
         const std::string at = folder.file("fifo");
         EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
         return at;
       }},
      {"a symlink to a file",
       [](const auto& folder, const auto& victim) {
         const std::string at = folder.file("link");
         fs::create_symlink(victim, at);
         return at;
       }},
      {"a device", [](const auto&, const auto&) { return std::string("/dev/null"); }},
      {"a folder",
       [](const auto& folder, const auto&) {
         const std::string at = folder.file("folder");
         fs::create_directory(at);
         return at;
       }},
  };
  for (const auto& made : madeFiles) {
    for (const auto& thing : planted) {
      SCOPED_TRACE(std::string(made.name) + " at " + thing.what);
      const testing::TemporaryFolder folder("varno-planted");
      const std::string victim = folder.file("victim");
      std::ofstream(victim) << "the victim's bytes";
      const std::string at = thing.plant(folder, victim);
      const auto type = fs::symlink_status(at).type();
      PtyHarness harness(runWith(made, at));
      EXPECT_EQ(harness.waitForExit(), 255) << harness.output();
      EXPECT_NE(harness.output().find("varno: " + made.setting + at + ": open " + at +
                                      ": not a regular file"),
                std::string::npos)
          << harness.output();
      EXPECT_EQ(harness.output().find("Setting modem"), std::string::npos);
      EXPECT_EQ(fs::symlink_status(at).type(), type);
      EXPECT_EQ(testing::fileContents(victim), "the victim's bytes");
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(VarnoPlantedFiles, AHardLinkAtTheNameIsReplacedAndItsOtherNameKeepsItsBytes) {
  for (const auto& made : madeFiles) {
    SCOPED_TRACE(made.name);
    const testing::TemporaryFolder folder("varno-planted");
    const std::string victim = folder.file("victim");
    const std::string at = folder.file("out");
    std::ofstream(victim) << "the victim's bytes";
    fs::create_hard_link(victim, at);
    PtyCommand command = runWith(made, at);
    command.args.push_back("/S");  // tones for the WAV file
    PtyHarness harness(command);
    EXPECT_EQ(harness.waitForExit(), 0) << harness.output();
    EXPECT_EQ(testing::fileContents(victim), "the victim's bytes");
    EXPECT_EQ(testing::fileContents(at).substr(0, made.begins.size()), made.begins);
    EXPECT_EQ(folder.names(), (std::set<std::string>{"out", "victim"}));
  }
}

// Runs varno as process `pid` would: the child plants at a name with its own pid, then becomes
// varno. The exit status, none when it did not end within the guard time (then it is killed).
std::optional<int> runPlanting(const std::vector<std::string>& env,
                               const std::function<void(pid_t)>& plant) {
  const pid_t child = ::fork();
  if (child == 0) {
    plant(::getpid());
    const int quiet = ::open("/dev/null", O_RDWR);
    ::dup2(quiet, 0);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    std::vector<char*> environment;
    for (const auto& setting : env) {
      environment.push_back(const_cast<char*>(setting.c_str()));
    }
    environment.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(VARNO_BINARY), const_cast<char*>("/Y"),
                          const_cast<char*>("/P1"), nullptr};
    ::execve(VARNO_BINARY, argv, environment.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return std::nullopt;
}

// The report used to go through "FILE.tmp<PID>", opened to be emptied: a hard link there had
// its other name overwritten, a FIFO there held the start for ever.
TEST(VarnoPlantedFiles, TheReportsOldTemporaryNameIsNothingToIt) {
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO without a reader" : "a hard link");
    const testing::TemporaryFolder folder("varno-planted");
    const std::string victim = folder.file("victim");
    const std::string report = folder.file("r.json");
    std::ofstream(victim) << "the victim's bytes";
    const auto status = runPlanting(
        {"VARNO_COM1=sim", "VARNO_SPEAKER=none", "VARNO_REPORT=" + report}, [&](pid_t pid) {
          const std::string old = report + ".tmp" + std::to_string(pid);
          if (fifo ? ::mkfifo(old.c_str(), 0600) != 0 : ::link(victim.c_str(), old.c_str()) != 0) {
            ::_exit(126);
          }
        });
    EXPECT_EQ(status, 0) << "ends by itself";
    EXPECT_EQ(testing::fileContents(victim), "the victim's bytes");
    EXPECT_EQ(testing::fileContents(report).substr(0, 1), "{");
  }
}

// Killed while it waits for the modem's answer: the trace holds the command as sigrok reads
// it, and nothing else is left but what the run had put in place.
TEST(VarnoPlantedFiles, AKilledRunLeavesItsTraceReadableAndNoTemporaryFile) {
  const testing::TemporaryFolder folder("varno-killed");
  ModemOnPty modem({"--no-answer"});
  ASSERT_FALSE(modem.path().empty());
  const std::string trace = folder.file("t.vcd");
  PtyCommand command(VARNO_BINARY, {"/P1"});
  command.env = {"VARNO_COM1=" + modem.path(), "VARNO_SPEAKER=wav:" + folder.file("s.wav"),
                 "VARNO_TRACE=" + trace, "VARNO_REPORT=" + folder.file("r.json")};
  PtyHarness harness(command);
  ASSERT_TRUE(harness.waitForText("Take the modem off-hook? [Y,n]")) << harness.output();
  const auto grown = [&] { return fs::exists(trace) && fs::file_size(trace) > 0; };
  for (int wait = 0; wait < 200 && !grown(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(grown()) << "the trace is written as the run goes";
  ASSERT_EQ(::kill(harness.pid(), SIGKILL), 0);
  EXPECT_EQ(harness.waitForExit(), 128 + SIGKILL);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"s.wav", "t.vcd"}));
  if (testing::sigrokAvailable()) {
    EXPECT_EQ(testing::sigrokUartBytes(trace, "baudrate=2400:tx=com1_tx:rx=com1_rx", "tx"), "");
  }
}

}  // namespace
}  // namespace varno::test
