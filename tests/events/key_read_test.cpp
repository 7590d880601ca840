#include "services/events/key_read.h"

#include <gtest/gtest.h>

#include "platform/bios/keyboard_bios.h"
#include "platform/hw/scan_codes.h"
#include "tests/events/event_machine.h"

namespace varno {
namespace {

using testing::EventMachine;

Text extended(std::uint8_t scan) {
  return Text{'\0', static_cast<char>(scan)};
}

// What readKey returns, call after call, until it finds nothing waiting.
std::vector<Text> readAll(Services& services) {
  std::vector<Text> texts;
  for (Text text = readKey(services); !text.empty(); text = readKey(services)) {
    texts.push_back(text);
  }
  return texts;
}

struct TypedCase {
  std::vector<std::string> keys;
  Text expected;
  // What the 84-key functions give where they differ: they skip the enhanced keys.
  std::optional<Text> withStandardBios = std::nullopt;
};

// Through the whole keyboard path: make and break codes at the controller, the keyboard hook,
// the BIOS INT 09h handler and its buffer, INT 16h and the translation of the key read. Both
// sets of BIOS functions give the same texts.
class TypedKeys : public ::testing::TestWithParam<bool> {};

TEST_P(TypedKeys, ComeBackAsTheKeyReadTranslatesThem) {
  const TypedCase cases[] = {
      {{"Enter"}, "\r"},
      {{"Ctrl+C"}, "\x03"},
      {{"Esc"}, "\x1B"},
      {{"a"}, "a"},
      {{"A"}, "A"},
      {{"CapsLock", "a", "CapsLock"}, "A"},
      {{"Shift+1"}, "!"},
      {{"F1"}, extended(59)},
      {{"Up"}, extended(72)},
      {{"Del"}, extended(83)},
      {{"Shift+Tab"}, extended(15)},
      {{"Alt+X"}, extended(45)},
      {{"Alt+1"}, extended(120)},
      {{"Ctrl+2"}, extended(3)},
      {{"Ctrl+Left"}, extended(115)},
      {{"Shift+F10"}, extended(93)},
      {{"F12"}, extended(134), ""},
      {{"Alt+Esc"}, ""},
      {{"Ctrl+Up"}, ""},        // an extended code outside the known set
      {{"Alt+Backspace"}, ""},  // an enhanced-only keystroke
      {{"Ctrl+Break"}, ""},
      {{"Ctrl+Break", "x"}, "x"},
  };
  for (const TypedCase& c : cases) {
    EventMachine machine({.enhancedKeyboard = GetParam()});
    ASSERT_EQ(machine.services.events.enhancedKeyboard, GetParam());
    machine.type(c.keys);
    const Text expected = !GetParam() && c.withStandardBios ? *c.withStandardBios : c.expected;
    EXPECT_EQ(readKey(machine.services), expected) << c.keys.front();
    EXPECT_EQ(readKey(machine.services), "") << c.keys.front() << ": one keystroke only";
  }
}

INSTANTIATE_TEST_SUITE_P(EnhancedAndStandardBios, TypedKeys, ::testing::Bool());

TEST(KeyRead, StoredCharacterCodesComeBackAsThemselvesExceptTwoHundredFiftyThree) {
  struct Case {
    std::uint16_t keystroke;
    Text expected;
  };
  const Case cases[] = {
      {0x0080, "\x80"}, {0x00FE, "\xFE"}, {0x00FF, "\xFF"},
      {0x00FD, ""},     {0x0100, ""},  // c = 0 with an unknown scan code
  };
  for (const bool enhanced : {true, false}) {
    for (const Case& c : cases) {
      EventMachine machine({.enhancedKeyboard = enhanced});
      machine.pc.bios.keyboard.storeKey(c.keystroke);
      EXPECT_EQ(readKey(machine.services), c.expected) << std::hex << c.keystroke;
    }
  }
}

TEST(KeyRead, TwoHundredTwentyFourAndTwoHundredFortyMarkAKeyOnlyOnTheEnhancedKeyboard) {
  struct Case {
    std::uint16_t keystroke;
    Text enhanced;
    Text standard;
  };
  // Alt with keypad digits 224 or 240 stores the code with scan code 0: through the extended
  // services it is a key outside the known set.
  const Case cases[] = {
      {0x00E0, "", "\xE0"},
      {0x00F0, "", "\xF0"},
      // Grey Up: functions 00h and 01h give it as the plain Up key.
      {0x48E0, Text{'\0', 'H'}, Text{'\0', 'H'}},
      // Enhanced-only keystrokes, which functions 00h and 01h skip; Alt+Backspace (scan code
      // 14) is not a known key.
      {0x3BF0, Text{'\0', ';'}, ""},
      {0x0EF0, "", ""},
  };
  for (const bool enhanced : {true, false}) {
    for (const Case& c : cases) {
      EventMachine machine({.enhancedKeyboard = enhanced});
      machine.pc.bios.keyboard.storeKey(c.keystroke);
      EXPECT_EQ(readKey(machine.services), enhanced ? c.enhanced : c.standard)
          << std::hex << c.keystroke << (enhanced ? " enhanced" : " standard");
    }
  }
}

TEST(KeyRead, AltWithKeypadDigitsTypesACharacterCode) {
  EventMachine machine;
  for (const scan::ScanBytes& moment : scan::altKeypadSequence(130)) {
    for (const std::uint8_t byte : moment) {
      machine.pc.keyboard.receiveScanCode(byte);
    }
  }
  machine.pollFor(10_ms);
  EXPECT_EQ(readKey(machine.services), "\x82");
}

TEST(KeyRead, ReturnsNothingAtOnceWhenNoKeyIsWaiting) {
  EventMachine machine;
  const Nanoseconds before = machine.pc.now();
  EXPECT_EQ(readKey(machine.services), "");
  EXPECT_LT(machine.pc.now() - before, 1_us);
}

TEST(KeyRead, KeysTypedBeforeComeFirstInTheirOrder) {
  EventMachine machine;
  machine.type({"1", "Enter", "y", "F1", "N"});
  EXPECT_EQ(readAll(machine.services), (std::vector<Text>{"1", "\r", "y", extended(59), "N"}));
}

TEST(KeyRead, CtrlBreakDoesNotStopTheRunAndIsNotSeen) {
  EventMachine machine;
  machine.type({"a", "Ctrl+Break", "b"});
  // The BIOS empties its buffer at Ctrl+Break: what was typed before it is gone.
  EXPECT_EQ(readAll(machine.services), (std::vector<Text>{"b"}));
  EXPECT_TRUE(machine.pc.memory.readByte(bda::breakFlag) & breakFlagBit);
}

TEST(KeyRead, RedirectedInputIsReadByteByByteAndItsEndEndsTheRun) {
  EventMachine machine({.input = std::string("Y\r\n\x80", 4)});
  machine.type({"N"});  // the keyboard is not read
  EXPECT_EQ(readKey(machine.services), "Y");
  EXPECT_EQ(readKey(machine.services), "\r");
  EXPECT_EQ(readKey(machine.services), "\n");
  EXPECT_EQ(readKey(machine.services), "\x80");
  try {
    readKey(machine.services);
    FAIL() << "the run went on after the end of the input";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(machine.services.errors.number, 0);
  EXPECT_EQ(machine.pc.cpu.vector(0x09), machine.pc.bios.keyboard.keyboardHandler())
      << "the keyboard vector is put back";
}

}  // namespace
}  // namespace varno
