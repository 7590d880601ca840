#pragma once
// The serial device: COM1 and COM2 as channels.

namespace varno {

struct SerialState {};

}  // namespace varno
