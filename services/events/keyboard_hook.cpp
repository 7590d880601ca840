#include "services/events/keyboard_hook.h"

#include <optional>

#include "platform/bios/data_area.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/hw/scan_codes.h"
#include "services/services.h"

namespace varno {

namespace {

void leaveRequest(EventState& events, ConsoleKeyRequest request) {
  events.consoleKeyRequests.push(request);
  setDeferredWork(events);
}

// While paused: Ctrl and Shift reach the BIOS, locks, Ins and Alt are swallowed and any other
// key resumes. A prefix is not a key: it is held back with the key it announces.
bool consumedInPause(EventState& events, std::uint8_t code, std::uint8_t prefix) {
  switch (code) {
    case scan::leftShift:
    case scan::rightShift:
      // Around grey keys the keyboard fakes a shift; without its prefix the BIOS would take it.
      return prefix == scan::extendedPrefix;
    case scan::ctrl:
      return false;
    case scan::insert:
    case scan::capsLock:
    case scan::numLock:
    case scan::scrollLock:
    case scan::alt:
      return true;
    default:
      leaveRequest(events, ConsoleKeyRequest::resume);
      return true;
  }
}

// Whether the hook keeps the byte from the BIOS.
bool consumes(EventState& events, std::uint8_t byte, std::uint8_t shifts) {
  const std::uint8_t prefix = events.keyboardPrefix;
  if (byte == scan::extendedPrefix || byte == scan::pausePrefix) {
    events.keyboardPrefix = byte;
    return events.paused;
  }
  events.keyboardPrefix = 0;
  const bool ctrlHeld = (shifts & shiftFlag::ctrl) != 0;
  const bool altHeld = (shifts & shiftFlag::alt) != 0;
  if (ctrlHeld && byte == scan::printScreen && events.printerEchoTrap) {
    leaveRequest(events, ConsoleKeyRequest::printerEcho);
  }
  const std::uint8_t code = events.paused ? byte & ~scan::breakBit : byte;
  if (ctrlHeld && !altHeld && code == scan::numLock && events.pauseTrap) {
    if (!events.paused) {
      leaveRequest(events, ConsoleKeyRequest::pause);
    }
    return true;
  }
  if (ctrlHeld && code == scan::scrollLock) {
    return false;  // Ctrl+Break: break trapping is off, the BIOS takes it
  }
  return events.paused && consumedInPause(events, code, prefix);
}

// A consumed byte is finished here: the keyboard acknowledged, the interrupt ended.
void finishConsumedByte(Pc& pc) {
  const std::uint8_t system = pc.in(Pit8253::systemPort);
  pc.out(Pit8253::systemPort, static_cast<std::uint8_t>(system | Pit8253::keyboardAcknowledge));
  pc.out(Pit8253::systemPort, system);
  pc.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
}

void keyboardHook(Services& services, Registers& registers) {
  Pc& pc = services.pc;
  pc.sti();
  const std::uint8_t byte = pc.in(KeyboardController::dataPort);
  const std::uint8_t shifts = pc.memory.readByte(bda::keyboardFlags);
  if (consumes(services.events, byte, shifts)) {
    finishConsumedByte(pc);
    return;
  }
  pc.callHandler(services.events.previousKeyboardHandler, registers);
}

void applyRequest(EventState& events, ConsoleKeyRequest request) {
  switch (request) {
    case ConsoleKeyRequest::printerEcho:
      events.printerEcho = !events.printerEcho;
      break;
    case ConsoleKeyRequest::pause:
      events.paused = true;
      break;
    case ConsoleKeyRequest::resume:
      events.paused = false;
      break;
  }
}

// The hook adds to the queue at interrupt level: each request is taken with interrupts off.
void takeConsoleKeyRequests(Services& services) {
  EventState& events = services.events;
  for (;;) {
    const bool interruptsWereOn = disableInterrupts(services.pc);
    std::optional<ConsoleKeyRequest> request;
    if (!events.consoleKeyRequests.empty()) {
      request = events.consoleKeyRequests.pop();
    }
    restoreInterrupts(services.pc, interruptsWereOn);
    if (!request) {
      return;
    }
    applyRequest(events, *request);
  }
}

}  // namespace

void installKeyboardHook(Services& services) {
  EventState& events = services.events;
  if (events.keyboardHookInstalled) {
    return;
  }
  Pc& pc = services.pc;
  if (!events.keyboardHookCode) {
    events.keyboardHookCode = pc.cpu.registerCode(
        programCodeSegment, "keyboard hook",
        [&services](Registers& registers) { keyboardHook(services, registers); });
  }
  events.previousKeyboardHandler = pc.dos.getVector(KeyboardBios::keyboardVector);
  pc.dos.setVector(KeyboardBios::keyboardVector, events.keyboardHookCode);
  events.keyboardHookInstalled = true;
}

void removeKeyboardHook(Services& services) {
  EventState& events = services.events;
  if (!events.keyboardHookInstalled) {
    return;
  }
  services.pc.dos.setVector(KeyboardBios::keyboardVector, events.previousKeyboardHandler);
  events.keyboardHookInstalled = false;
}

// Nothing waiting is one test. A pause holds the caller here, with interrupts running, until a
// resume request arrives.
void checkConsoleKeys(Services& services) {
  EventState& events = services.events;
  if (events.consoleKeyRequests.empty()) {
    return;
  }
  takeConsoleKeyRequests(services);
  while (events.paused) {
    services.pc.spinAwaitingKey();
    if (!events.consoleKeyRequests.empty()) {
      takeConsoleKeyRequests(services);
    }
  }
}

}  // namespace varno
