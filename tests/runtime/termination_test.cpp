/*
 * Ends simulated runs by fatal error, trapped error, critical error, start-up refusal or plain
 * request, then checks the exit status, the output and the state left behind. Most tests hand a
 * body to runWith, which starts the services and turns the ProgramExit thrown by the ending run
 * into a status; the start-up tests call runProgram instead. A body gets out by raising an error
 * or calling endProgram, so one that simply returns is a failure. Redirected output is compared as
 * text, and time is the machine's own simulated time.
 */
#include <gtest/gtest.h>

#include "app/program.h"
#include "services/runtime/startup.h"
#include "tests/support/machine.h"

namespace varno {
namespace {

using testing::TestMachine;

// Runs `body` on started services and returns the exit status DOS received.
template <typename Body>
int runWith(Services& services, Body body) {
  try {
    // Inside the try, so a start-up that ends the program is also returned as a status, without
    // the body having run.
    startServices(services);
    body();
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  // Reached only if the body returned. ADD_FAILURE, unlike FAIL, doesn't return from the function,
  // so a value can still follow.
  ADD_FAILURE() << "the program did not end";
  return -1;
}

TEST(FatalReport, IsWrittenByteForByteToRedirectedOutputWithoutAKeyWait) {
  TestMachine machine({.outputRedirected = true});
  Services& services = machine.services;
  const int status = runWith(services, [&] {
    // Shows up in the report as the offset: 0x2A gives the 002A of 1000:002A.
    services.errors.currentStatement = 0x2A;
    raiseError(services, runError::badFileNameOrNumber);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(machine.handles.output(),
            "\r\nBad file name or number in line No line number in module VARNO    at address "
            "1000:002A\r\n");
}

TEST(FatalReport, OnTheConsoleWaitsForAKeyAfterThePrompt) {
  TestMachine machine;
  Services& services = machine.services;
  // Queued before the run starts, so the key arrives only if the wait for it lets simulated time
  // pass to 50 ms.
  machine.pc.scheduler.schedule(50_ms, [&] { machine.pc.bios.keyboard.storeKey(0x1C0D); });
  const int status = runWith(services, [&] { raiseError(services, 1); });
  EXPECT_EQ(status, 0);
  // The key was waited for: the run ended after it was typed, and it was taken.
  EXPECT_GE(machine.pc.now(), 50_ms);
  EXPECT_FALSE(machine.pc.bios.keyboard.peekKey().has_value());
}

TEST(FatalReport, WithRedirectedInputDoesNotWaitForAKey) {
  TestMachine machine({.input = "x"});
  Services& services = machine.services;
  const int status = runWith(services, [&] { raiseError(services, 255); });
  EXPECT_EQ(status, 0);
  // No key is ever scheduled here; the short simulated time shows that the report ended the run
  // without pausing for one.
  EXPECT_LT(machine.pc.now(), 5_ms);
}

TEST(FatalReport, UnlistedNumbersAreUnprintableErrors) {
  for (const int number : {1, 8, 255}) {
    EXPECT_EQ(errorMessage(static_cast<std::uint16_t>(number)), "Unprintable error") << number;
  }
  EXPECT_EQ(errorMessage(69), "Communication-buffer overflow");
  EXPECT_EQ(errorMessage(runError::outOfStackSpace), "Out of stack space");
}

TEST(FatalReport, FatalOnlyNumbersAboveTheLineRangeHaveNoLineClause) {
  TestMachine machine({.outputRedirected = true});
  Services& services = machine.services;
  // Armed so that an error wrongly passed to the trap fails the test. FAIL returns from the
  // enclosing function, which works here because the lambda returns void.
  setErrorTrap(services, [] { FAIL() << "fatal-only numbers are never trapped"; });
  runWith(services, [&] { raiseError(services, runError::outOfStackSpace); });
  EXPECT_EQ(machine.handles.output(),
            "\r\nOut of stack space in line No line number in module "
            "VARNO    at address 1000:0000\r\n");
}

TEST(StartUp, Dos200ReportsWithoutALocationAndEndsWithStatusZero) {
  PcConfig config;
  config.dosMajor = 2;
  config.dosMinor = 0;
  TestMachine machine({.config = config, .outputRedirected = true});
  // runProgram gives back the status itself, so there is no ProgramExit to catch as in runWith.
  EXPECT_EQ(runProgram(machine.pc), 0);
  EXPECT_EQ(machine.handles.output(), "\r\nRequires DOS 2.10 or later\r\n");
}

TEST(StartUp, Dos1EndsAtOnceWithoutAWord) {
  PcConfig config;
  config.dosMajor = 1;
  TestMachine machine({.config = config, .outputRedirected = true});
  EXPECT_EQ(runProgram(machine.pc), 0);
  EXPECT_EQ(machine.handles.output(), "");
}

TEST(ErrorTrap, TakesTheFirstErrorAndReportsTheNextAsFatal) {
  TestMachine machine({.outputRedirected = true});
  Services& services = machine.services;
  int trapEntries = 0;
  const int status = runWith(services, [&] {
    setErrorTrap(services, [&] {
      ++trapEntries;
      EXPECT_EQ(errorNumber(services), 64);
      // Raised while the trap is still handling 64. It must not enter the trap again, so
      // trapEntries stays at 1 and the report is about 57.
      raiseError(services, 57);
    });
    runTrampoline([&] { raiseError(services, 64); });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(trapEntries, 1);
  // rfind with position 0 can only match at the very start, so this is a prefix test; the location
  // that follows is left open.
  EXPECT_EQ(machine.handles.output().rfind("\r\nDevice I/O error in ", 0), 0u);
}

TEST(Termination, PutsBackTheVectorsAndTheBreakStateItChanged) {
  TestMachine machine;
  Pc& pc = machine.pc;
  // Turned on before the services start, so that the off state seen in the body and the on state
  // after the end are both real changes.
  pc.dos.setBreakChecking(true);
  const FarPtr divide = pc.cpu.vector(0x00);
  const FarPtr overflow = pc.cpu.vector(0x04);
  const FarPtr critical = pc.cpu.vector(0x24);
  Services& services = machine.services;
  const int status = runWith(services, [&] {
    EXPECT_NE(pc.cpu.vector(0x24), critical);
    EXPECT_FALSE(pc.dos.breakChecking());
    endProgram(services);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc.cpu.vector(0x00), divide);
  EXPECT_EQ(pc.cpu.vector(0x04), overflow);
  EXPECT_EQ(pc.cpu.vector(0x24), critical);
  EXPECT_TRUE(pc.dos.breakChecking());
}

// A channel whose close fails, to see the fatal report after the run and the others closed.
class FailingDevice final : public ChannelDevice {
 public:
  FailingDevice(std::vector<int>& closed, bool fails) : closed_(closed), fails_(fails) {}
  void writeByte(Services&, Channel&, std::uint8_t) override {}
  void writeLineEnd(Services&, Channel&) override {}
  void close(Services& services, Channel& channel) override {
    // Recorded before the error is raised, so a close that fails is in the list too. The vector is
    // held by reference and must still exist when the device is closed.
    closed_.push_back(channel.number);
    if (fails_) {
      raiseError(services, runError::diskFull);
    }
  }

 private:
  std::vector<int>& closed_;
  bool fails_;
};

TEST(Termination, ACloseFailureReportsAndStillClosesTheRestInOpenOrder) {
  TestMachine machine({.outputRedirected = true});
  Services& services = machine.services;
  std::vector<int> closed;
  const int status = runWith(services, [&] {
    // Opened as 2, then 1, so the expected {2, 1} can't be mistaken for number order. The first
    // one fails, which puts the remaining close after the error.
    for (const auto& [number, fails] : {std::pair{2, true}, std::pair{1, false}}) {
      auto channel = std::make_unique<Channel>();
      channel->number = number;
      channel->device = std::make_unique<FailingDevice>(closed, fails);
      services.channels.add(std::move(channel));
    }
    endProgram(services);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(closed, (std::vector<int>{2, 1}));
  EXPECT_TRUE(services.channels.open.empty());
  EXPECT_EQ(machine.handles.output().rfind("\r\nDisk full in line No line number in module", 0),
            0u);
}

// The exit steps close every channel a second time. A channel is taken out of the table before
// its own close runs, so that second pass finds nothing: no channel is closed twice (a log's
// buffer written again, a port's lines dropped twice).
TEST(Termination, EveryChannelIsClosedOnceThoughTheExitStepsCloseAllAgain) {
  TestMachine machine;
  Services& services = machine.services;
  std::vector<int> closed;
  const int status = runWith(services, [&] {
    for (const int number : {3, 1}) {
      auto channel = std::make_unique<Channel>();
      channel->number = number;
      channel->device = std::make_unique<FailingDevice>(closed, false);
      services.channels.add(std::move(channel));
    }
    endProgram(services);
  });
  EXPECT_EQ(status, 0);
  // A second close of the same channels would lengthen the list, for example to {3, 1, 3, 1}.
  EXPECT_EQ(closed, (std::vector<int>{3, 1}));
  EXPECT_TRUE(services.channels.open.empty());
}

// One critical error and the run-time error number it must become. The device flag matters as well
// as the code: driveNotReady gives 71 for a disk but 24 for a character device.
struct CriticalCase {
  bool characterDevice;
  std::uint8_t code;
  std::uint16_t extended;
  std::uint16_t expected;
};

class CriticalErrorTable : public ::testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalErrorTable, BecomesTheRunTimeErrorOfTheDosCall) {
  const CriticalCase c = GetParam();
  TestMachine machine({.outputRedirected = true});
  Services& services = machine.services;
  // Stays empty if the trap never runs, and an empty optional equals no number, so a missed trap
  // fails the comparison.
  std::optional<int> trapped;
  runWith(services, [&] {
    setErrorTrap(services, [&] {
      trapped = errorNumber(services);
      endProgram(services);
    });
    runTrampoline([&] {
      machine.pc.dos.criticalError(CriticalError{c.characterDevice, 2, c.code, c.extended});
      ADD_FAILURE() << "the critical error came back to the DOS call";
      // Ends the run even after the failure above, so that runWith doesn't report a second one for
      // a body that returned.
      endProgram(services);
    });
  });
  EXPECT_EQ(trapped, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CriticalErrorTable,
    ::testing::Values(CriticalCase{false, criticalCode::writeProtected, 0, 70},
                      CriticalCase{false, criticalCode::generalFailure, 0x20, 70},
                      CriticalCase{false, criticalCode::generalFailure, 0x21, 70},
                      CriticalCase{false, criticalCode::unknownUnit, 0, 68},
                      CriticalCase{true, criticalCode::printerOutOfPaper, 0, 27},
                      CriticalCase{true, criticalCode::writeFault, 0, 25},
                      CriticalCase{false, criticalCode::driveNotReady, 0, 71},
                      CriticalCase{true, criticalCode::driveNotReady, 0, 24},
                      CriticalCase{false, criticalCode::unknownMedia, 0, 72},
                      CriticalCase{false, criticalCode::crcError, 0, 57}));

TEST(CriticalError, ASecondOneDuringTheDiskResetIsIgnored) {
  TestMachine machine({.outputRedirected = true});
  Services& services = machine.services;
  Registers registers;
  registers.di = criticalCode::writeProtected;
  // A value other than the expected 0, so that AL can only be 0 afterwards if the handler set it.
  registers.setAl(0x55);
  runWith(services, [&] {
    // Set by hand to put the handler in the middle of a disk reset. The interrupt is then called
    // directly, which lets the test read the AL it returns; 0 is the DOS answer for ignore.
    services.errors.resettingDisk = true;
    machine.pc.interrupt(0x24, registers);
    endProgram(services);
  });
  EXPECT_EQ(registers.al(), 0);
}

}  // namespace
}  // namespace varno
