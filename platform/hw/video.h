#pragma once
// The display adapter: the text buffer in memory, the CRTC cursor and start-address registers,
// the status port whose retrace bits pace snow-free writes, and (on CGA) the colour select
// register that holds the border colour.
//
// The status bits are computed from machine time when read, so no scheduler events are needed:
// a line lasts 1/15.7 kHz on CGA (faster on MDA, EGA and VGA), its first part shows pixels and
// the rest is horizontal blanking; the last lines of a frame are vertical blanking and sync.

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/io_device.h"
#include "platform/memory.h"

namespace varno {

enum class VideoAdapter { mda, cga, ega, vga };

// What an observer of the display sees: the active page's cells (character, attribute) and
// the hardware cursor.
struct TextScreen {
  const std::uint8_t* cells = nullptr;  // columns * rows pairs, row by row
  int columns = 80;
  int rows = 25;
  int cursorRow = 0;  // from 0
  int cursorColumn = 0;
  bool cursorVisible = true;
  // The display memory's write count when this was taken (Memory::displayWrites): two views
  // equal in every field show the same cells. 0: unknown, the cells must be compared.
  std::uint64_t displayWrites = 0;
  bool operator==(const TextScreen&) const = default;
};

// CRTC register numbers the model gives a meaning to.
namespace crtc {
inline constexpr std::uint8_t cursorStart = 0x0A;  // bit 5: cursor off
inline constexpr std::uint8_t cursorEnd = 0x0B;
inline constexpr std::uint8_t startAddressHigh = 0x0C;
inline constexpr std::uint8_t startAddressLow = 0x0D;
inline constexpr std::uint8_t cursorAddressHigh = 0x0E;
inline constexpr std::uint8_t cursorAddressLow = 0x0F;
inline constexpr std::uint8_t cursorOff = 0x20;
}  // namespace crtc

// Bits of the status port (3DAh colour, 3BAh mono).
namespace videoStatus {
inline constexpr std::uint8_t displayDisabled = 0x01;  // horizontal or vertical blanking
inline constexpr std::uint8_t verticalRetrace = 0x08;
}  // namespace videoStatus

class Video final : public IoDevice {
 public:
  static constexpr std::uint16_t colourCrtcIndex = 0x3D4;
  static constexpr std::uint16_t colourCrtcData = 0x3D5;
  static constexpr std::uint16_t colourSelect = 0x3D9;
  static constexpr std::uint16_t colourStatus = 0x3DA;
  static constexpr std::uint16_t monoCrtcIndex = 0x3B4;
  static constexpr std::uint16_t monoCrtcData = 0x3B5;
  static constexpr std::uint16_t monoStatus = 0x3BA;

  // The text buffer is read from `memory`; the status bits follow `clock`.
  Video(IoBus& bus, const Memory& memory, const ClockEndpoint& clock, VideoAdapter adapter);
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;
  VideoAdapter adapter() const { return adapter_; }
  bool isMonochrome() const { return adapter_ == VideoAdapter::mda; }
  // Where the adapter's text buffer lies in memory, and how large it is.
  std::uint32_t bufferBase() const;
  std::uint32_t bufferSize() const;
  std::uint16_t crtcIndexPort() const { return isMonochrome() ? monoCrtcIndex : colourCrtcIndex; }

  // The displayed page and the hardware cursor (CRTC start/end and position registers).
  TextScreen screen() const;
  std::uint8_t crtcRegister(std::uint8_t index) const { return crtc_[index % crtc_.size()]; }
  // The border (overscan) colour: the CGA colour select register's low five bits.
  std::uint8_t border() const { return colourSelect_ & 0x1F; }
  // The status port as it reads at machine time `at`.
  std::uint8_t statusAt(Nanoseconds at) const;

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  std::uint16_t crtcWord(std::uint8_t high) const;

  const Memory& memory_;
  const ClockEndpoint& clock_;
  VideoAdapter adapter_;
  std::uint8_t crtcIndex_ = 0;
  std::array<std::uint8_t, 32> crtc_{};
  std::uint8_t colourSelect_ = 0;
};

}  // namespace varno
