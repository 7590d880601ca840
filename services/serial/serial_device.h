#pragma once
// The serial device: COM1 and COM2 as channels.

#include <cstdint>
#include <string_view>

#include "services/files/channels.h"

namespace varno {

struct Services;

struct SerialState {};

// Opens serial port `port` (1 or 2) on `channel` with the option text after "COMn:".
// `recordLength` -1 is the default.
void openSerialChannel(Services& services, int port, std::string_view options, int channel,
                       int recordLength, ChannelMode mode);

}  // namespace varno
