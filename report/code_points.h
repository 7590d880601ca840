#pragma once
// Bytes in the text of a report. Both the scenario runner's report and a real run's carry bytes
// in JSON strings one byte per code point, U+0000 to U+00FF, so that every byte value survives
// and ASCII stays readable ("\u00e1" is byte E1h).

#include <optional>
#include <string>
#include <string_view>

namespace varno::report {

// The bytes as UTF-8 text of the code points U+0000 to U+00FF.
std::string bytesToCodePoints(std::string_view bytes);
// The bytes of a UTF-8 text whose code points all lie in U+0000 to U+00FF; none otherwise.
std::optional<std::string> codePointsToBytes(std::string_view text);

}  // namespace varno::report
