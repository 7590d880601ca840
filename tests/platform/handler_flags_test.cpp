// A handler gives the interrupted code its interrupt flag back however it is left: by IRET, by
// an error unwinding through it, or by giving the interrupt up while it still runs.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/machine.h"

namespace varno {
namespace {

constexpr std::uint8_t testVector = 0x60;

struct HandlerExit {
  const char* name;
  bool interruptsBefore;
  bool throws;
  bool abandons;
  bool flagInsideAfterAbandon;  // what the handler runs with once it has given up
};

class HandlerFlags : public ::testing::TestWithParam<HandlerExit> {};

TEST_P(HandlerFlags, TheInterruptedCodeGetsItsFlagBack) {
  const HandlerExit& c = GetParam();
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  bool flagInside = true;
  bool flagAfterAbandon = false;
  pc.cpu.setVector(testVector, pc.cpu.registerCode(programCodeSegment, "test", [&](Registers&) {
    flagInside = pc.cpu.interruptFlag();
    if (c.abandons) {
      pc.abandonHandler();
      flagAfterAbandon = pc.cpu.interruptFlag();
    }
    if (c.throws) {
      throw std::runtime_error("raised in the handler");
    }
  }));
  pc.cpu.setInterruptFlag(c.interruptsBefore);
  Registers registers;
  if (c.throws) {
    EXPECT_THROW(pc.interrupt(testVector, registers), std::runtime_error);
  } else {
    pc.interrupt(testVector, registers);
  }
  EXPECT_FALSE(flagInside) << "INT clears the flag for the handler";
  if (c.abandons) {
    EXPECT_EQ(flagAfterAbandon, c.flagInsideAfterAbandon);
  }
  EXPECT_EQ(pc.cpu.interruptFlag(), c.interruptsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Exits, HandlerFlags,
    ::testing::Values(HandlerExit{"ReturnWithInterruptsOn", true, false, false, false},
                      HandlerExit{"ReturnWithInterruptsOff", false, false, false, false},
                      HandlerExit{"ErrorWithInterruptsOn", true, true, false, false},
                      HandlerExit{"ErrorWithInterruptsOff", false, true, false, false},
                      HandlerExit{"GivenUpWithInterruptsOn", true, true, true, true},
                      HandlerExit{"GivenUpWithInterruptsOff", false, true, true, false}),
    [](const auto& exit) { return std::string(exit.param.name); });

}  // namespace
}  // namespace varno
