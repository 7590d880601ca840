#pragma once
// Keyboard and timer events: the statement poll, the one timer, the key read and the keyboard
// hook.
//
// Interrupt-level code (the tick handler on INT 1Ch, the keyboard hook on INT 09h) only counts,
// leaves requests and sets `deferredWork`. The poll takes `deferredWork` in one indivisible
// exchange, runs the deferred checks, and enters at most one due routine, in the main flow.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/memory.h"
#include "services/events/fixed_queue.h"
#include "services/runtime/control.h"
#include "services/text.h"

namespace varno {

struct Services;
class Pc;

// One source of events; the timer is the only one this program arms.
struct EventSource {
  bool enabled = false;
  // Its routine is running: occurrences are recorded, not delivered.
  bool held = false;
  // An occurrence is recorded and not yet delivered; several collapse into one.
  bool occurred = false;
  Routine routine;
};

struct TimerState {
  static constexpr std::uint32_t notArmed = 0xFFFFFFFF;

  std::uint32_t intervalTicks = notArmed;
  // The countdown, in the two halves the tick handler decrements.
  std::uint16_t remainingLow = 0xFFFF;
  std::uint16_t remainingHigh = 0xFFFF;
  bool counting = false;
  bool expired = false;
  bool tickHookInstalled = false;
  FarPtr previousTickHandler = 0;

  std::uint32_t remainingTicks() const {
    return (static_cast<std::uint32_t>(remainingHigh) << 16) | remainingLow;
  }
};

// What the keyboard hook leaves for `checkConsoleKeys`.
enum class ConsoleKeyRequest : std::uint8_t { printerEcho, pause, resume };

using DeferredCheck = void (*)(Services&);

inline constexpr std::size_t eventSourceCount = 1;
inline constexpr std::size_t maxDeferredChecks = 4;
// Routines entered inside routines that returned no further; beyond this the stack is gone.
inline constexpr int maxRoutineDepth = 32;

struct EventState {
  EventSource timerSource;
  TimerState timer;

  std::uint8_t deferredWork = 0;
  std::array<DeferredCheck, maxDeferredChecks> deferredChecks{};
  std::size_t deferredCheckCount = 0;
  FixedQueue<EventSource*, eventSourceCount> dueQueue;
  int routineDepth = 0;

  bool inputRedirected = false;
  bool enhancedKeyboard = false;
  bool breakTrap = false;
  bool pauseTrap = false;
  bool printerEchoTrap = false;
  bool paused = false;
  bool printerEcho = false;
  FixedQueue<ConsoleKeyRequest, 8> consoleKeyRequests;
  bool keyboardHookInstalled = false;
  FarPtr previousKeyboardHandler = 0;
  // The prefix byte (E0h, E1h) that came before the byte in hand, or 0.
  std::uint8_t keyboardPrefix = 0;

  // Where the hooks' code was registered, once per run.
  FarPtr tickHookCode = 0;
  FarPtr keyboardHookCode = 0;
};

// Program start: deferred checks registered, input redirection and keyboard kind decided.
void startEvents(Services& services);
// First statement of the run.
void initEvents(Services& services);
// Before every statement of the utility logic.
void pollEvents(Services& services);
void armTimer(Services& services, std::int32_t seconds, Routine routine);
void enableTimer(Services& services);
void disableTimer(Services& services);
Text readKey(Services& services);
void checkConsoleKeys(Services& services);
// End of the run: the keyboard and timer-tick vectors found at start put back.
void restoreEventVectors(Services& services);

// The event machinery the checks and the hooks share.
void registerDeferredCheck(Services& services, DeferredCheck check);
// An occurrence of `source`: recorded while it is enabled or held, queued when it can run.
void recordOccurrence(EventState& events, EventSource& source);
// Puts `source` in the due queue unless it is there already.
void queueSource(EventState& events, EventSource& source);
// Interrupt-level code leaves work for the next poll.
inline void setDeferredWork(EventState& events) {
  events.deferredWork = 1;
}

// CLI that remembers whether interrupts were on, and its undoing (PUSHF; CLI ... POPF).
bool disableInterrupts(Pc& pc);
void restoreInterrupts(Pc& pc, bool wereOn);

}  // namespace varno
