#pragma once
// A start-up failure names the setting it came from, so the user knows which variable to
// change: "VARNO_TRACE=/x/run.vcd: open /x/run.vcd: No such file or directory".

#include <stdexcept>
#include <string>
#include <string_view>

namespace varno::host {

// Runs `make`; a failure comes out as std::runtime_error led by "NAME=VALUE: ".
template <typename Make>
auto madeFromSetting(std::string_view name, std::string_view value, Make&& make) {
  try {
    return make();
  } catch (const std::exception& failure) {
    throw std::runtime_error(std::string(name) + "=" + std::string(value) + ": " + failure.what());
  }
}

}  // namespace varno::host
