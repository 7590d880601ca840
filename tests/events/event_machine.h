#pragma once
// A modelled PC with its services started and the events initialised, on a virtual clock, and
// the ways tests move it through time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios/data_area.h"
#include "platform/pc.h"
#include "services/runtime/startup.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/scripted_keyboard.h"
#include "sim/virtual_clock.h"

namespace varno::testing {

// BIOS ticks are 65536 timer clocks: about 54.9 ms.
inline constexpr Nanoseconds tickNs = 54'925'401;

struct MachineOptions {
  std::optional<std::string> input = std::nullopt;
  bool enhancedKeyboard = true;
  // Keeps a fatal report from waiting for a key.
  bool outputRedirected = false;
};

struct EventMachine {
  explicit EventMachine(const MachineOptions& options = {})
      : clock(CalendarTime{}, 3600ull * 1000 * 1000 * 1000),
        handles(options.input, options.outputRedirected),
        pc(clock, handles),
        services(pc),
        keyboard(pc) {
    if (!options.enhancedKeyboard) {
      pc.memory.writeByte(bda::keyboardStatus3, 0);
    }
    startServices(services);
    initEvents(services);
  }

  std::uint32_t biosTicks() const {
    return pc.memory.readWord(bda::tickCount) |
           (static_cast<std::uint32_t>(pc.memory.readWord(bda::tickCount + 2)) << 16);
  }

  // Statement boundaries, one after another, for `duration` of machine time.
  void pollFor(Nanoseconds duration) {
    const Nanoseconds end = pc.now() + duration;
    while (pc.now() < end) {
      pollEvents(services);
    }
  }

  // Machine time passes without a statement boundary (a service busy inside a call).
  void runWithoutPolling(Nanoseconds duration) {
    pc.busyLoop(static_cast<std::uint32_t>(duration / Pc::quantum));
  }

  // Types the keys now, one after the other, and polls until the last is released.
  void type(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      keyboard.press(pc.now(), name);
    }
    pollFor(names.size() * 8 * sim::ScriptedKeyboard::byteSpacing + 10_ms);
  }

  sim::VirtualClock clock;
  sim::ScriptedHandles handles;
  Pc pc;
  Services services;
  sim::ScriptedKeyboard keyboard;
};

}  // namespace varno::testing
