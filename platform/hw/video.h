#pragma once
// The display adapter: the text buffer in memory, the CRTC cursor registers and, on CGA, the
// status port whose retrace bit paces snow-free writes.

#include <cstdint>

#include "platform/hw/io_device.h"

namespace varno {

class Pc;

enum class VideoAdapter { mda, cga, ega, vga };

class Video final : public IoDevice {
 public:
  Video(Pc& pc, VideoAdapter adapter) : pc_(pc), adapter_(adapter) {}
  void attachPorts();
  VideoAdapter adapter() const { return adapter_; }

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  Pc& pc_;
  VideoAdapter adapter_;
};

}  // namespace varno
