#pragma once
// The display adapter: the text buffer in memory, the CRTC cursor registers and, on CGA, the
// status port whose retrace bit paces snow-free writes.

#include <cstdint>

#include "platform/hw/io_device.h"

namespace varno {

class Pc;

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
};

class Video final : public IoDevice {
 public:
  Video(Pc& pc, VideoAdapter adapter) : pc_(pc), adapter_(adapter) {}
  void attachPorts();
  VideoAdapter adapter() const { return adapter_; }
  // The displayed page and the hardware cursor (CRTC start/end and position registers).
  TextScreen screen() const;

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  Pc& pc_;
  VideoAdapter adapter_;
};

}  // namespace varno
