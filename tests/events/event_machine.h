#pragma once
// A modelled PC with its services started and the events initialised, on a virtual clock, and
// the ways tests move it through time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios/data_area.h"
#include "services/events/events.h"
#include "sim/scripted_keyboard.h"
#include "tests/support/machine.h"

namespace varno::testing {

struct MachineOptions {
  std::optional<std::string> input = std::nullopt;
  bool enhancedKeyboard = true;
  // Keeps a fatal report from waiting for a key.
  bool outputRedirected = false;
};

struct EventMachine : TestMachine {
  explicit EventMachine(const MachineOptions& options = {})
      : TestMachine({.outputRedirected = options.outputRedirected, .input = options.input}),
        keyboard(pc) {
    if (!options.enhancedKeyboard) {
      pc.memory.writeByte(bda::keyboardStatus3, 0);
    }
    start();
    initEvents(services);
  }

  // Statement boundaries, one after another, for `duration` of machine time.
  void pollFor(Nanoseconds duration) {
    const Nanoseconds end = pc.now() + duration;
    while (pc.now() < end) {
      pollEvents(services);
    }
  }

  // Machine time passes without a statement boundary (a service busy inside a call).
  void runWithoutPolling(Nanoseconds duration) { runFor(duration); }

  // Types the keys now, one after the other, and polls until the last is released.
  void type(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      keyboard.press(pc.now(), name);
    }
    pollFor(names.size() * 8 * sim::ScriptedKeyboard::byteSpacing + 10_ms);
  }

  sim::ScriptedKeyboard keyboard;
};

}  // namespace varno::testing
