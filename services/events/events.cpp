#include "services/events/events.h"

#include <utility>

#include "platform/bios/data_area.h"
#include "platform/bios/keyboard_bios.h"
#include "services/events/keyboard_hook.h"
#include "services/events/timer_event.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::uint8_t pcAtModel = 0xFC;
constexpr std::uint8_t pcXtModel = 0xFE;

// XCHG with memory is one instruction: no interrupt comes between its read and its write, so a
// flag a handler sets is either taken here or left for the next poll, never lost.
std::uint8_t takeDeferredWork(EventState& events) {
  return std::exchange(events.deferredWork, std::uint8_t{0});
}

void runDeferredChecks(Services& services) {
  const EventState& events = services.events;
  for (std::size_t i = 0; i < events.deferredCheckCount; ++i) {
    events.deferredChecks[i](services);
  }
}

bool decideEnhancedKeyboard(const Pc& pc) {
  const std::uint8_t model = pc.memory.readByte(bda::modelByte);
  const bool modelCanHaveIt = model == pcXtModel || model <= pcAtModel;
  return modelCanHaveIt &&
         (pc.memory.readByte(bda::keyboardStatus3) & keyboardStatus3::enhancedKeyboard) != 0;
}

// The stack a routine's call takes, given back however the routine is left (a routine that
// never returns leaves by a transfer).
class RoutineFrame {
 public:
  explicit RoutineFrame(int& depth) : depth_(depth) { ++depth_; }
  ~RoutineFrame() { --depth_; }
  RoutineFrame(const RoutineFrame&) = delete;
  RoutineFrame& operator=(const RoutineFrame&) = delete;

 private:
  int& depth_;
};

// Entered like a subroutine call. `routine` is a copy: while it runs, its source may be given
// another routine.
void enterRoutine(Services& services, Routine routine) {
  int& depth = services.events.routineDepth;
  if (depth >= maxRoutineDepth) {
    raiseError(services, runError::outOfStackSpace);
  }
  const RoutineFrame frame(depth);
  routine();
}

void dispatchDueSource(Services& services) {
  EventState& events = services.events;
  if (services.errors.errorTrapActive) {
    return;
  }
  EventSource& source = *events.dueQueue.pop();
  source.occurred = false;
  source.held = true;
  enterRoutine(services, source.routine);
  // Only routines that return get here.
  if (source.enabled) {
    source.held = false;
    if (source.occurred) {
      queueSource(events, source);
    }
  }
}

}  // namespace

void registerDeferredCheck(Services& services, DeferredCheck check) {
  EventState& events = services.events;
  if (events.deferredCheckCount < events.deferredChecks.size()) {
    events.deferredChecks[events.deferredCheckCount++] = check;
  }
}

void queueSource(EventState& events, EventSource& source) {
  if (!events.dueQueue.contains(&source)) {
    events.dueQueue.push(&source);
  }
}

void recordOccurrence(EventState& events, EventSource& source) {
  if (!source.enabled && !source.held) {
    return;
  }
  source.occurred = true;
  if (source.enabled && !source.held && source.routine) {
    queueSource(events, source);
  }
}

bool disableInterrupts(Pc& pc) {
  const bool wereOn = pc.cpu.interruptFlag();
  pc.cli();
  return wereOn;
}

void restoreInterrupts(Pc& pc, bool wereOn) {
  if (wereOn) {
    pc.sti();
  }
}

void startEvents(Services& services) {
  EventState& events = services.events;
  events.deferredCheckCount = 0;
  registerDeferredCheck(services, timerCheck);
  registerDeferredCheck(services, checkConsoleKeys);
  // The start-up asked DOS for the device information of handle 0.
  events.inputRedirected = !services.start.stdinConsole;
  events.enhancedKeyboard = decideEnhancedKeyboard(services.pc);
}

void initEvents(Services& services) {
  EventState& events = services.events;
  events.timerSource = EventSource{};
  events.dueQueue.clear();
  installKeyboardHook(services);
  events.printerEchoTrap = true;
  events.pauseTrap = true;
  events.breakTrap = false;
}

void pollEvents(Services& services) {
  services.pc.spin();  // the statement boundary: interrupts are delivered here
  EventState& events = services.events;
  if (takeDeferredWork(events) != 0) {
    runDeferredChecks(services);
  }
  if (events.dueQueue.empty()) {
    return;
  }
  dispatchDueSource(services);
}

void restoreEventVectors(Services& services) {
  removeKeyboardHook(services);
  removeTickHook(services);
}

}  // namespace varno
