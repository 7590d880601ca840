#pragma once
// sigrok-cli as an outside reader of the timing trace: its VCD importer and UART decoder.

#include <optional>
#include <string>

namespace varno::testing {

bool sigrokAvailable();

// The bytes sigrok's UART decoder finds on one line (`direction` "tx" or "rx") of the VCD file
// at `path`, with decoder options `options` ("baudrate=2400:tx=com1_tx:rx=com1_rx"); none when
// sigrok-cli failed.
std::optional<std::string> sigrokUartBytes(const std::string& path, const std::string& options,
                                           const std::string& direction);

}  // namespace varno::testing
