#pragma once
// Raw TCP: the line's bytes as they are, no modem lines (they read as on, as a
// pseudo-terminal's do) and no line settings.

#include "host/serial/line_framing.h"

namespace varno::host {

class RawFraming final : public LineFraming {
 public:
  void start(FramingSocket& socket) override { socket_ = &socket; }
  void received(std::span<const std::uint8_t> bytes) override;
  void sendByte(std::uint8_t byte) override;

 private:
  FramingSocket* socket_ = nullptr;
};

}  // namespace varno::host
