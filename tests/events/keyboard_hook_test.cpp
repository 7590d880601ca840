/*
 * Feeds scripted key presses to an emulated PC and checks what the keyboard hook makes of
 * Ctrl+NumLock, Ctrl+PrtSc and the INT 09h vector. Presses are scheduled in machine time, then the
 * machine runs through polls, typing or a bare wait. A pause holds the call that notices it until
 * a resuming key arrives, so the tests measure it as machine time spent around pollEvents or
 * checkConsoleKeys.
 */
#include "services/events/keyboard_hook.h"

#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/bios/timer_bios.h"
#include "tests/events/event_machine.h"
#include "tests/support/bios_ticks.h"

namespace varno {
namespace {

using testing::biosTicks;
using testing::EventMachine;

Text extended(std::uint8_t scan) {
  return Text{'\0', static_cast<char>(scan)};
}

// A prompt's key loop: a statement boundary, a key read, again, until `done` or `limit`.
std::vector<Text> keyLoop(EventMachine& machine, const bool& done, Nanoseconds limit) {
  std::vector<Text> keys;
  const Nanoseconds end = machine.pc.now() + limit;
  // `done` is a reference because a routine entered inside pollEvents sets it. The limit is looked
  // at between rounds, so a pause held inside pollEvents can run past it.
  while (!done && machine.pc.now() < end) {
    pollEvents(machine.services);
    if (Text key = readKey(machine.services); !key.empty()) {
      keys.push_back(key);
    }
  }
  return keys;
}

TEST(KeyboardHook, CtrlNumLockHoldsTheRunWhileTheTimerCountsAndTheResumingKeyIsNotSeen) {
  EventMachine machine;
  Services& services = machine.services;
  bool entered = false;
  Nanoseconds enteredAt = 0;
  // One second is 18 ticks, about 989 ms, so the interval ends inside the pause from 100 ms to
  // 3000 ms and its delivery has to wait for the resuming key.
  armTimer(services, 1, [&] {
    entered = true;
    enteredAt = machine.pc.now();
  });
  enableTimer(services);
  const Nanoseconds start = machine.pc.now();
  const std::uint32_t ticksAtStart = biosTicks(machine.pc.memory);
  machine.keyboard.press(start + 100_ms, "Ctrl+NumLock");
  machine.keyboard.press(start + 3000_ms, "x");

  const std::vector<Text> keys = keyLoop(machine, entered, 10'000_ms);

  EXPECT_TRUE(entered);
  EXPECT_TRUE(keys.empty()) << "the resuming key reached readKey";
  EXPECT_GE(enteredAt - start, 3000_ms) << "the routine ran during the pause";
  EXPECT_LT(enteredAt - start, 3100_ms) << "the routine waited past the first poll after it";
  // 3000 ms / 54.925 ms = 54.6, so at least 54 ticks fall before the resuming key.
  EXPECT_GE(biosTicks(machine.pc.memory) - ticksAtStart, 54u)
      << "the ticks went on during the pause";
  EXPECT_FALSE(services.events.paused);
}

TEST(KeyboardHook, KeysThatKeepThePauseAndTheOneThatEndsIt) {
  EventMachine machine;
  Services& services = machine.services;
  const Nanoseconds start = machine.pc.now();
  machine.keyboard.press(start, "Ctrl+NumLock");
  for (const char* keeping : {"Ins", "CapsLock", "NumLock", "ScrollLock", "Ctrl", "Alt", "Shift"}) {
    machine.keyboard.press(start, keeping);
  }
  machine.keyboard.press(start, "Enter");
  machine.keyboard.press(start, "z");
  // The pause begins inside one of these polls and holds it until Enter.
  while (machine.pc.now() - start < 10_ms) {
    pollEvents(services);
  }
  // Four moments of Ctrl+NumLock and two of each keeping key before Enter goes down.
  const Nanoseconds enterDown = (4 + 7 * 2) * sim::ScriptedKeyboard::byteSpacing;
  EXPECT_GE(machine.pc.now() - start, enterDown);
  EXPECT_LT(machine.pc.now() - start, enterDown + 1_ms);
  machine.pollFor(20_ms);
  // CapsLock went down once during the pause: had it toggled, the letter would read back as "Z".
  EXPECT_EQ(readKey(services), "z") << "Enter was consumed; the locks did not change";
  EXPECT_EQ(readKey(services), "");
}

TEST(KeyboardHook, CtrlPrtScTogglesPrinterEchoAndLeavesZeroAndOneHundredFourteen) {
  EventMachine machine;
  Services& services = machine.services;
  EXPECT_FALSE(services.events.printerEcho);
  machine.type({"Ctrl+PrtSc"});
  EXPECT_TRUE(services.events.printerEcho);
  // Toggling the echo does not swallow the keystroke: it still arrives as NUL and 114.
  EXPECT_EQ(readKey(services), extended(114));
  machine.type({"Ctrl+PrtSc"});
  EXPECT_FALSE(services.events.printerEcho);
  EXPECT_EQ(readKey(services), extended(114));
}

TEST(KeyboardHook, OtherServicesWaitsTakeThePauseThroughCheckConsoleKeys) {
  EventMachine machine;
  Services& services = machine.services;
  machine.keyboard.press(machine.pc.now(), "Ctrl+NumLock");
  machine.keyboard.press(machine.pc.now() + 500_ms, "q");
  machine.runWithoutPolling(100_ms);  // a wait inside a service: no statement boundary
  const Nanoseconds before = machine.pc.now();
  // 100 ms have passed and `q` is due at 500 ms, so about 400 ms of pause remain; the bound leaves
  // 10 ms of slack.
  checkConsoleKeys(services);
  EXPECT_GE(machine.pc.now() - before, 390_ms) << "the wait went on during the pause";
  EXPECT_FALSE(services.events.paused);
}

TEST(KeyboardHook, InstalledByInitEventsAndPutBackAtTheEnd) {
  EventMachine machine;
  Pc& pc = machine.pc;
  EXPECT_NE(pc.cpu.vector(0x09), pc.bios.keyboard.keyboardHandler());
  // Saving the vector again here would record the hook as its own predecessor, and restoring would
  // then leave it installed.
  initEvents(machine.services);  // a second time changes nothing
  EXPECT_EQ(machine.services.events.previousKeyboardHandler, pc.bios.keyboard.keyboardHandler());
  restoreEventVectors(machine.services);
  EXPECT_EQ(pc.cpu.vector(0x09), pc.bios.keyboard.keyboardHandler());
}

TEST(KeyboardHook, AWholeRunLeavesTheKeyboardVectorAsItFoundIt) {
  // EventMachine starts with the hook installed, as the test above shows, so a plain machine is
  // used to see the vectors from before the run.
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  const FarPtr keyboardVector = pc.cpu.vector(0x09);
  const FarPtr userTickVector = pc.cpu.vector(0x1C);
  EXPECT_EQ(runProgram(pc), 0);
  EXPECT_EQ(pc.cpu.vector(0x09), keyboardVector);
  EXPECT_EQ(pc.cpu.vector(0x1C), userTickVector);
}

}  // namespace
}  // namespace varno
