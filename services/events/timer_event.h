#pragma once
// The timer event: intervals in seconds counted down in BIOS clock ticks by a handler on the
// user timer tick (INT 1Ch), which chains to the handler it found there.

#include <cstdint>

namespace varno {

struct Services;

inline constexpr std::int32_t shortestTimerSeconds = 1;
inline constexpr std::int32_t longestTimerSeconds = 86400;

// 18.2 ticks a second: 18 * n plus n / 5 to the nearest integer (remainders 3 and 4 up).
std::uint32_t secondsToTicks(std::int32_t seconds);
// Deferred check: an expiry the tick handler flagged becomes an occurrence of the timer source.
void timerCheck(Services& services);
void installTickHook(Services& services);
void removeTickHook(Services& services);

}  // namespace varno
