#pragma once
// The run-time error an action raises, caught by an error trap armed for the purpose.

#include <cstdint>
#include <functional>
#include <optional>

#include "services/services.h"

namespace varno::testing {

// Runs `action` with a fresh trap armed; the number it raised, none when it raised none.
inline std::optional<std::uint16_t> trappedError(Services& services,
                                                 const std::function<void()>& action) {
  setErrorTrap(services, [] {});
  services.errors.errorTrapActive = false;
  services.errors.number = 0;
  try {
    action();
  } catch (const Transfer&) {
    return services.errors.number;
  }
  return std::nullopt;
}

}  // namespace varno::testing
