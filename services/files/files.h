#pragma once
// Opening channels: the device table, then files through DOS. This program opens files for
// appending only (its log); the serial ports belong to the serial device.

#include <cstddef>

#include "services/files/channels.h"
#include "services/text.h"

namespace varno {

struct Services;

inline constexpr std::size_t fileBufferSize = 512;

// Opens `name` on channel `channel`. A name of five or more bytes whose fifth is ":" and whose
// first four name a device of the device table opens that device ("COM1:" and "COM2:" go to
// the serial device, which checks the channel itself); any other name is a file name.
void openChannel(Services& services, const Text& name, int channel, int recordLength,
                 ChannelMode mode);

}  // namespace varno
