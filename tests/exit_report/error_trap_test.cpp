// The error trap's messages and the exit report's second pass, read from redirected standard
// output, which receives every byte the console writes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/exit_report.h"
#include "app/utility.h"
#include "services/runtime/startup.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

// A machine with its services started and errorTrap installed as the trap. Each member is built
// from those above it, so their order matters, and the trap captures this, so the object must not
// be moved.
class TrapMachine {
 public:
  TrapMachine() {
    startServices(services);
    setErrorTrap(services, [this] { errorTrap(utility); });
  }

  // Runs `first` as the run loop would, to the end of the program.
  void runToEnd(Routine first) { EXPECT_THROW(runTrampoline(std::move(first)), ProgramExit); }
  const std::string& output() const { return handles.output(); }

  sim::VirtualClock clock;
  sim::ScriptedHandles handles{std::nullopt, true};
  Pc pc{clock, handles};
  Services services{pc};
  Utility utility{services};
};

struct TrapCase {
  std::uint16_t number;
  const char* portText;
  const char* output;
};

TEST(ErrorTrapTest, ShowsTheMessageOfItsCaseThenEndsOrGoesThroughTheExitReport) {
  // Number 52 ends without an "Exit code" line. An empty port text leaves just the fixed part of
  // the message, and numbers without a message of their own share the modem line.
  const TrapCase cases[] = {
      {24, "1", "Device timeout on COM1\r\n\r\nExit code: 24 \r\n"},
      {24, "", "Device timeout on COM\r\n\r\nExit code: 24 \r\n"},
      {25, "2", "Device fault on COM2\r\n\r\nExit code: 25 \r\n"},
      {52, "1", "Invalid log file name specified!\r\nCRASH!! - Program cannot continue.\r\n"},
      {64, "3", "Bad parameter on command line = 3?!?\r\n\r\nExit code: 64 \r\n"},
      {64, "", "Bad parameter on command line = ?!?\r\n\r\nExit code: 64 \r\n"},
      {68, "2", "Device COM2 is not available.\r\n\r\nExit code: 68 \r\n"},
      {55, "1", "Unknown error taking modem off-line.\r\n\r\nExit code: 55 \r\n"},
      {57, "", "Unknown error taking modem off-line.\r\n\r\nExit code: 57 \r\n"},
      {7, "2", "Unknown error taking modem off-line.\r\n\r\nExit code: 7 \r\n"},
      {76, "1", "Unknown error taking modem off-line.\r\n\r\nExit code: 76 \r\n"},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " with port text \"" + c.portText + "\"");
    // Each row needs a fresh machine, because the error trap and the captured output keep their
    // state after a run.
    TrapMachine machine;
    machine.utility.state.switches.portText = c.portText;

    machine.runToEnd([&] { raiseError(machine.services, c.number); });

    EXPECT_EQ(machine.output(), c.output);
    EXPECT_EQ(machine.utility.state.savedErrorNumber, c.number);
  }
}

// A log channel on a character device whose every byte fails, as a printer that is off line.
class FailingLogDevice final : public ChannelDevice {
 public:
  // The counter belongs to the test, since ownership of the device passes to the channel and then
  // to the services.
  explicit FailingLogDevice(int& attempts) : attempts_(attempts) {}
  void writeByte(Services& services, Channel&, std::uint8_t) override { fail(services); }
  void writeLineEnd(Services& services, Channel&) override { fail(services); }
  // Closing neither counts nor raises, so the count reflects write attempts alone.
  void close(Services&, Channel&) override {}

 private:
  void fail(Services& services) {
    // Counted first, because raiseError leaves by an exception and nothing after it would run.
    ++attempts_;
    raiseError(services, runError::deviceIoError);
  }
  int& attempts_;
};

TEST(ErrorTrapTest, AFailingLogWriteRunsTheExitReportTwiceThenEndsFatally) {
  TrapMachine machine;
  int attempts = 0;
  auto channel = std::make_unique<Channel>();
  // The exit report writes its log line to channel 2, so the failing device has to be registered
  // under that number.
  channel->number = 2;
  channel->device = std::make_unique<FailingLogDevice>(attempts);
  machine.services.channels.add(std::move(channel));
  machine.utility.state.switches.logEnabled = true;
  // Sound is switched on so that the zero engine interrupts checked at the end prove something:
  // both passes failed before the tones.
  machine.utility.state.switches.soundEnabled = true;

  machine.runToEnd(finishRunRoutine(machine.utility));

  // First pass: the write fails and the trap takes it. Second pass: it fails again, fatally.
  EXPECT_EQ(attempts, 2);
  const std::string& out = machine.output();
  const std::string trapLine = "Unknown error taking modem off-line.\r\n";
  ASSERT_NE(out.find(trapLine), std::string::npos) << out;
  // The search resumes one character past the first hit. A second trap line would mean that the
  // trap had also taken the second error, which must be fatal because it arises while the trap is
  // active.
  EXPECT_EQ(out.find(trapLine, out.find(trapLine) + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Device I/O error in line No line number in module VARNO    at address "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Exit code:"), std::string::npos) << out;
  EXPECT_EQ(machine.services.tones.engineInterrupts, 0u);
}

}  // namespace
}  // namespace varno
