#include "platform/bios/video_bios.h"

#include "platform/pc.h"

namespace varno {

void VideoBios::powerOn() {}

void VideoBios::teletype(std::uint8_t) {}

}  // namespace varno
