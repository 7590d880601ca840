#pragma once
// Addresses in the BIOS data area (segment 0040h) and the ROM that the model uses.

#include <cstddef>
#include <cstdint>

namespace varno::bda {

inline constexpr std::uint32_t base = 0x400;

inline constexpr std::uint32_t comPorts = 0x400;  // words: COM1 at 0400h to COM4 at 0406h
inline constexpr std::size_t comPortSlots = 4;
inline constexpr std::uint32_t lptPorts = 0x408;
inline constexpr std::uint32_t equipment = 0x410;  // word
inline constexpr std::uint32_t keyboardFlags = 0x417;
inline constexpr std::uint32_t keyboardFlags2 = 0x418;
inline constexpr std::uint32_t altKeypad = 0x419;  // the code typed with Alt and keypad digits
inline constexpr std::uint32_t keyboardBufferHead = 0x41A;  // word, offset within 0040h
inline constexpr std::uint32_t keyboardBufferTail = 0x41C;  // word
inline constexpr std::uint32_t keyboardBuffer = 0x41E;      // 16 words
inline constexpr std::uint16_t keyboardBufferStartOffset = 0x1E;
inline constexpr std::uint16_t keyboardBufferEndOffset = 0x3E;
inline constexpr std::uint32_t videoMode = 0x449;
inline constexpr std::uint32_t videoColumns = 0x44A;     // word
inline constexpr std::uint32_t videoPageSize = 0x44C;    // word
inline constexpr std::uint32_t videoPageOffset = 0x44E;  // word
inline constexpr std::uint32_t cursorPositions = 0x450;  // 8 words, column low, row high
inline constexpr std::uint32_t cursorShape = 0x460;      // word, end line low, start line high
inline constexpr std::uint32_t activePage = 0x462;
inline constexpr std::uint32_t crtcBase = 0x463;  // word
inline constexpr std::uint32_t modeControl = 0x465;
inline constexpr std::uint32_t palette = 0x466;
inline constexpr std::uint32_t tickCount = 0x46C;  // dword
inline constexpr std::uint32_t midnightFlag = 0x470;
inline constexpr std::uint32_t breakFlag = 0x471;
inline constexpr std::uint32_t keyboardBufferStart = 0x480;  // word
inline constexpr std::uint32_t keyboardBufferEnd = 0x482;    // word
inline constexpr std::uint32_t videoRowsMinusOne = 0x484;
inline constexpr std::uint32_t keyboardStatus3 = 0x496;

// Machine model byte at F000:FFFE.
inline constexpr std::uint32_t modelByte = 0xFFFFE;

inline constexpr std::uint32_t colourTextBuffer = 0xB8000;
inline constexpr std::uint32_t monoTextBuffer = 0xB0000;

}  // namespace varno::bda
