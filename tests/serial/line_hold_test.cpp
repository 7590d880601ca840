/*
 * Checks HeldControl, which passes bytes and modem control on to a backend until a command has
 * gone out and then keeps control changes back until the release, and holdLine, which blocks until
 * a stop signal comes or the far end is lost. Both run against a backend double that records what
 * it is handed and lets a test script each look at the far end.
 */
#include "host/serial/line_hold.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace varno::host {
namespace {

// A backend whose far end the test plays: a pipe to watch and a hook at each look.
class HeldBackend final : public SerialBackend {
 public:
  void attach(Scheduler&, const ClockEndpoint&, SerialLinePort&, InputWatcher&) override {}
  void detach() override {}
  const std::string& name() const override { return name_; }
  const std::string& problem() const override { return name_; }
  void byteSent(Nanoseconds, std::uint8_t byte) override { sent.push_back(byte); }
  void modemControlChanged(Nanoseconds, const ModemControl& control) override {
    controls.push_back(control);
  }
  void lineSettingsChanged(Nanoseconds, const LineSettings&) override {}
  int heldDescriptor() const override { return fd; }
  // The count goes up before the hook runs, so a hook that reads it sees 1 at the first look.
  // Without a hook the far end counts as present.
  std::optional<std::string> farEndGone() override {
    ++looks;
    return look ? look() : std::nullopt;
  }

  int fd = -1;
  int looks = 0;
  std::function<std::optional<std::string>()> look;
  std::vector<std::uint8_t> sent;
  std::vector<ModemControl> controls;

 private:
  std::string name_;
};

TEST(LineHold, DtrAndRtsAreKeptBackOnceTheCommandLeftUntilTheRelease) {
  HeldBackend backend;
  HeldControl held(backend);
  const ModemControl on{.dataTerminalReady = true, .requestToSend = true, .out2 = true};
  held.modemControlChanged(1, on);
  for (const char c : std::string("ATM0H1\r")) {
    held.byteSent(2, static_cast<std::uint8_t>(c));
  }
  EXPECT_TRUE(held.holding());
  held.modemControlChanged(3, ModemControl{});  // the program's close
  // Only the first change has got through; the all-off control is kept for the release.
  EXPECT_EQ(backend.controls, std::vector<ModemControl>{on});
  EXPECT_EQ(backend.sent.size(), 7u);
  held.release(4);
  EXPECT_EQ(backend.controls, (std::vector<ModemControl>{on, ModemControl{}}));
  held.release(5);
  EXPECT_EQ(backend.controls.size(), 2u) << "nothing handed over twice";
}

TEST(LineHold, AStopSignalReleasesTheLine) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    HeldBackend backend;
    // Sent once the hold has the signals: it must wake the hold, not end the process.
    backend.look = [signal, sent = false]() mutable -> std::optional<std::string> {
      // The flag lives in the closure, so the first look alone sends the signal, and each round of
      // the loop starts with a fresh one.
      if (!sent) {
        sent = true;
        ::kill(::getpid(), signal);
      }
      return std::nullopt;
    };
    const HoldEnd end = holdLine(backend);
    EXPECT_EQ(end.kind, HoldEnd::Kind::released);
    EXPECT_EQ(end.signal, signal);
  }
}

TEST(LineHold, AFarEndThatGoesAwayEndsTheHold) {
  HeldBackend said;
  // Looks 1 and 2 find the far end present; look 3 reports the loss.
  said.look = [&]() -> std::optional<std::string> {
    return said.looks > 2 ? std::optional<std::string>("DSR fell") : std::nullopt;
  };
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  said.fd = pipeFds[0];
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);  // wakes the hold for a second look, and a third
  HoldEnd end = holdLine(said);
  EXPECT_EQ(end.kind, HoldEnd::Kind::lost);
  EXPECT_EQ(end.reason, "DSR fell");

  HeldBackend hungUp;
  hungUp.fd = pipeFds[0];
  ::close(pipeFds[1]);  // a hang-up the backend does not name
  char drained = 0;
  // The byte from the first half is still in the pipe. With it taken and the write end closed, the
  // descriptor has nothing left but the hang-up.
  ASSERT_EQ(::read(pipeFds[0], &drained, 1), 1);
  end = holdLine(hungUp);
  EXPECT_EQ(end.kind, HoldEnd::Kind::lost);
  EXPECT_EQ(end.reason, "the line hung up");
  ::close(pipeFds[0]);
}

}  // namespace
}  // namespace varno::host
