#pragma once
// The BIOS INT 09h keyboard handler and INT 16h keyboard services, over the 16-entry type-ahead
// buffer at 0040:001E.
//
// INT 09h takes one byte from port 60h per interrupt: E0h and E1h prefixes are remembered in
// 0040:0096, modifier and lock keys kept in 0040:0017/0018 (right Ctrl and Alt in 0040:0096),
// and every other press stored as a keystroke word (scan code high, character low). Alt with
// keypad digits builds a character code in 0040:0019. Ctrl+Break empties the buffer, sets bit 7
// of 0040:0071, calls INT 1Bh and stores 0000h; Pause (or Ctrl+Num Lock) holds the machine in
// the handler until the next key. Each byte is acknowledged by pulsing bit 7 of port 61h and
// ended with an end-of-interrupt.
//
// Functions 00h/01h give the keystrokes of the 84-key keyboard: grey keys lose their E0h mark
// and keystrokes only the enhanced keyboard makes are skipped. Functions 10h/11h give them all.

#include <cstdint>
#include <optional>

#include "platform/memory.h"

namespace varno {

class Pc;
struct Registers;

namespace shiftFlag {  // 0040:0017
inline constexpr std::uint8_t rightShift = 0x01;
inline constexpr std::uint8_t leftShift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t alt = 0x08;
inline constexpr std::uint8_t scrollLock = 0x10;
inline constexpr std::uint8_t numLock = 0x20;
inline constexpr std::uint8_t capsLock = 0x40;
inline constexpr std::uint8_t insert = 0x80;
}  // namespace shiftFlag

namespace shiftFlag2 {  // 0040:0018: keys held down
inline constexpr std::uint8_t leftCtrl = 0x01;
inline constexpr std::uint8_t leftAlt = 0x02;
inline constexpr std::uint8_t paused = 0x08;
inline constexpr std::uint8_t scrollLockHeld = 0x10;
inline constexpr std::uint8_t numLockHeld = 0x20;
inline constexpr std::uint8_t capsLockHeld = 0x40;
inline constexpr std::uint8_t insertHeld = 0x80;
}  // namespace shiftFlag2

namespace keyboardStatus3 {  // 0040:0096
inline constexpr std::uint8_t lastWasE1 = 0x01;
inline constexpr std::uint8_t lastWasE0 = 0x02;
inline constexpr std::uint8_t rightCtrl = 0x04;
inline constexpr std::uint8_t rightAlt = 0x08;
inline constexpr std::uint8_t enhancedKeyboard = 0x10;
}  // namespace keyboardStatus3

inline constexpr std::uint8_t breakFlagBit = 0x80;  // 0040:0071
inline constexpr std::uint16_t ctrlBreakKeystroke = 0x0000;

class KeyboardBios {
 public:
  static constexpr std::uint8_t keyboardVector = 0x09;
  static constexpr std::uint8_t breakVector = 0x1B;
  static constexpr std::uint8_t printScreenVector = 0x05;

  explicit KeyboardBios(Pc& pc) : pc_(pc) {}
  // Vectors, data area and hardware set up as the BIOS leaves them after power-on.
  void powerOn();
  FarPtr keyboardHandler() const { return keyboardHandler_; }

  // INT 16h function 01h: the waiting keystroke, not taken. A poll: finding nothing spins.
  std::optional<std::uint16_t> peekKey();
  // INT 16h function 00h: takes the next keystroke, waiting for one.
  std::uint16_t readKey();
  // INT 16h functions 11h and 10h: the same with the enhanced keyboard's keystrokes.
  std::optional<std::uint16_t> peekEnhancedKey();
  std::uint16_t readEnhancedKey();
  // Stores a keystroke as the INT 09h handler does; false when the buffer is full.
  bool storeKey(std::uint16_t keystroke);
  // Empties the type-ahead buffer.
  void flush();

 private:
  enum class Outcome { done, pause };

  void keyboardInterrupt(Registers& registers);
  Outcome takeScanByte(std::uint8_t byte);
  void releaseKey(std::uint8_t code, bool extended);
  Outcome pressKey(std::uint8_t code, bool extended);
  bool pressModifier(std::uint8_t code, bool extended);
  bool pressLock(std::uint8_t code);
  void pressPrintScreen();
  void ctrlBreak();
  void finishInterrupt();
  void waitWhilePaused();

  std::optional<std::uint16_t> peekBuffer() const;
  void dropHead();
  std::optional<std::uint16_t> head(bool enhanced);
  std::optional<std::uint16_t> poll(bool enhanced);
  std::uint16_t take(bool enhanced);

  Pc& pc_;
  FarPtr keyboardHandler_ = 0;
};

}  // namespace varno
