// VARNO_HOLD on the real program: a line whose modem answered is held until a stop signal or
// until its far end goes away, telling the service manager once it is held; a line whose modem
// did not answer is not held.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/run/exit_status.h"
#include "tests/support/modem_on_pty.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

using namespace std::chrono_literals;

// varno with standard input from /dev/null and standard error read by the test.
class HeldRun {
 public:
  // Forks and executes varno with /Y /P1 in an environment built from scratch: the fixed entries
  // below, then `settings`. The parent keeps the read end of the standard error pipe. If execve
  // fails, the child exits with 127.
  explicit HeldRun(const std::vector<std::string>& settings) {
    int errors[2];
    // Close-on-exec drops both pipe ends in varno, while the copy that dup2 makes as descriptor 2
    // stays open. With the parent's write end closed too, the pipe reports its end once varno is
    // gone.
    EXPECT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(errors[1], 2);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "VARNO_SPEAKER=none",
                                              "VARNO_HOLD=1", "VARNO_EXIT_STATUS=outcome"};
      environment.insert(environment.end(), settings.begin(), settings.end());
      std::vector<char*> envp;
      // By reference, since envp keeps pointers into these strings; `environment` must not change
      // again before execve.
      for (std::string& entry : environment) {
        envp.push_back(entry.data());
      }
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(VARNO_BINARY), const_cast<char*>("/Y"),
                      const_cast<char*>("/P1"), nullptr};
      ::execve(VARNO_BINARY, argv, envp.data());
      ::_exit(127);
    }
    ::close(errors[1]);
    errors_ = errors[0];
  }
  ~HeldRun() {
    // After waitForExit has reaped the child its PID may belong to another process, so it must not
    // be signalled any more.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(errors_);
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Reads standard error until `text` comes or the guard passes.
  bool waitForError(const std::string& text, std::chrono::milliseconds guard = 20s) {
    // One deadline for the whole wait: output that keeps coming without `text` does not extend it.
    const auto until = std::chrono::steady_clock::now() + guard;
    // Searches everything read so far, so a text that came earlier or was split over two reads is
    // found as well.
    while (stderr_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd entry{.fd = errors_, .events = POLLIN, .revents = 0};
      // The time left is tested first because poll takes a negative timeout as waiting without
      // end.
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char buffer[512];
      const ssize_t got = ::read(errors_, buffer, sizeof buffer);
      if (got <= 0) {
        return stderr_.find(text) != std::string::npos;
      }
      stderr_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  void signal(int number) const { ::kill(pid_, number); }
  // The exit status; none when it did not end within the guard.
  std::optional<int> waitForExit(std::chrono::milliseconds guard = 20s) {
    const auto until = std::chrono::steady_clock::now() + guard;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      waitForError("\n", 50ms);
      // With WNOHANG waitpid returns 0 while the child still runs, so the loop can go on to its
      // own deadline.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        // This text is not expected to come: the call is there to collect the last of standard
        // error, until the pipe ends or 200 ms pass.
        waitForError("(the end)", 200ms);
        // A death by signal is reported as a shell would: SIGTERM, 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return std::nullopt;
  }
  const std::string& errors() const { return stderr_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int errors_ = -1;
  // Set once the child is reaped; it tells the destructor that nothing is left to kill.
  bool ended_ = false;
  std::string stderr_;
};

// Parsing throws on incomplete JSON, so a half-written report fails the test.
nlohmann::json readJson(const std::string& path) {
  return nlohmann::json::parse(testing::fileContents(path));
}

// Jiffies of CPU the process has used (user and system).
long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  // Fields 14 and 15 are user and system time. Splitting at blanks finds them only while the
  // program name, field 2, contains none. An unreadable file gives 0.
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14 || i == 15) {
      ticks += std::stol(field);
    }
  }
  return ticks;
}

constexpr const char* heldText = "is held as the command left it";

TEST(VarnoHold, AStopSignalReleasesTheHeldLine) {
  for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
    ModemOnPty modem;
    ASSERT_FALSE(modem.path().empty());
    const testing::TemporaryFolder folder("varno-hold");
    HeldRun run({"VARNO_COM1=" + modem.path(), "VARNO_REPORT=" + folder.file("r.json")});
    ASSERT_TRUE(run.waitForError(heldText)) << run.errors();
    // The report exists as soon as the line is held, with "hold" still null; it is read again
    // after the end, when "hold" is filled in.
    EXPECT_TRUE(readJson(folder.file("r.json")).at("hold").is_null()) << "written while held";
    const long ticksWhenHeld = cpuTicks(run.pid());
    EXPECT_FALSE(run.waitForExit(300ms)) << "held, not ended: " << run.errors();
    // Polling without a pause would use about 30 ticks in these 300 ms, at the usual 100 a second;
    // one is allowed for chance.
    EXPECT_LE(cpuTicks(run.pid()) - ticksWhenHeld, 1) << "the hold sleeps";
    run.signal(stop);
    // A requested stop counts as success: status 0 and outcome "ok", with the signal's number kept
    // in the report.
    EXPECT_EQ(run.waitForExit(), 0) << run.errors();
    const auto report = readJson(folder.file("r.json"));
    EXPECT_EQ(report.at("hold").at("ended"), "released");
    EXPECT_EQ(report.at("hold").at("signal"), stop);
    EXPECT_EQ(report.at("outcome").at("kind"), "ok");
  }
}

TEST(VarnoHold, AFarEndThatGoesAwayEndsTheRunWithItsStatus) {
  const testing::TemporaryFolder folder("varno-hold");
  // Optional so that the modem can be destroyed in mid-test while the run goes on.
  std::optional<ModemOnPty> modem(std::in_place);
  HeldRun run({"VARNO_COM1=" + modem->path(), "VARNO_REPORT=" + folder.file("r.json")});
  ASSERT_TRUE(run.waitForError(heldText)) << run.errors();
  modem.reset();  // the far end hangs up
  // Unlike a stop signal, losing the line changes the outcome as well as the hold's ending, and
  // the exit status follows it.
  EXPECT_EQ(run.waitForExit(), host::lineLostStatus) << run.errors();
  EXPECT_NE(run.errors().find("was let go"), std::string::npos) << run.errors();
  const auto report = readJson(folder.file("r.json"));
  EXPECT_EQ(report.at("hold").at("ended"), "line_lost");
  EXPECT_EQ(report.at("outcome").at("kind"), "line_lost");
}

TEST(VarnoHold, ALineWhoseModemDidNotAnswerIsNotHeld) {
  // The modem is there but stays silent, so the run must end by itself, without a signal.
  ModemOnPty modem({"--no-answer"});
  HeldRun run({"VARNO_COM1=" + modem.path()});
  EXPECT_EQ(run.waitForExit(), host::noAnswerStatus) << run.errors();
  EXPECT_NE(run.errors().find("the line is not held: nothing came back"), std::string::npos)
      << run.errors();
}

// The service manager hears READY=1 once the line is held, on a socket of the test's own.
TEST(VarnoHold, TellsTheServiceManagerOnceHeld) {
  const testing::TemporaryFolder folder("varno-hold");
  const std::string socketPath = folder.file("notify");
  const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed address then keeps the path
  // terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // Bound before varno starts, so the socket exists whenever the notification is sent.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  HeldRun run({"VARNO_COM1=sim", "NOTIFY_SOCKET=" + socketPath});
  pollfd entry{.fd = listener, .events = POLLIN, .revents = 0};
  // Waits up to 20 seconds for the datagram, so the recv below finds it ready and does not block.
  ASSERT_EQ(::poll(&entry, 1, 20'000), 1) << run.errors();
  // Zero-filled and read one byte short, so the message is a terminated string.
  char message[512] = {};
  ASSERT_GT(::recv(listener, message, sizeof message - 1, 0), 0);
  // State and status arrive together in one datagram, a line for each.
  EXPECT_EQ(std::string(message), "READY=1\nSTATUS=COM1 held: the modem answered OK");
  EXPECT_TRUE(run.waitForError(heldText)) << run.errors();
  // Having told the service manager does not end the hold: the run still needs a stop signal.
  run.signal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), 0);
  ::close(listener);
}

}  // namespace
}  // namespace varno::test
