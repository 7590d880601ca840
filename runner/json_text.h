#pragma once
// JSON at the runner's edges. Bytes travel in JSON strings one byte per code point, U+0000 to
// U+00FF, so that every byte value survives and ASCII stays readable ("\u00e1" is byte E1h).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varno::sim {

// Members keep the order they were written in, so reports read top to bottom.
using Json = nlohmann::ordered_json;

// The bytes as UTF-8 text of the code points U+0000 to U+00FF.
std::string bytesToCodePoints(std::string_view bytes);
// The bytes of a UTF-8 text whose code points all lie in U+0000 to U+00FF; none otherwise.
std::optional<std::string> codePointsToBytes(std::string_view text);

}  // namespace varno::sim
