#pragma once
// A modelled PC on simulated endpoints (a virtual clock, scripted handles) with its run-time
// services, as the tests build it; each test folder's machine adds what its tests look at.

#include <functional>
#include <optional>
#include <string>

#include "platform/pc.h"
#include "services/runtime/startup.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno::testing {

struct MachineSetup {
  PcConfig config{};
  // Keeps a fatal report from waiting for a key.
  bool outputRedirected = false;
  // Text for redirected standard input; none: the keyboard.
  std::optional<std::string> input = std::nullopt;
  CalendarTime boot{};
  // Runs on the powered-on machine as the services start: what a previous program left.
  std::function<void(Pc&)> beforeStart = nullptr;
};

struct TestMachine {
  explicit TestMachine(const MachineSetup& setup = {})
      : clock(setup.boot),
        handles(setup.input, setup.outputRedirected),
        pc(clock, handles, setup.config),
        beforeStart_(setup.beforeStart) {}
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  // The services start as the program's start-up starts them.
  void start() {
    if (beforeStart_) {
      beforeStart_(pc);
    }
    startServices(services);
  }

  // Machine time runs on by `duration` as in a busy loop: device events and interrupts go on,
  // with no statement boundary.
  void runFor(Nanoseconds duration) {
    pc.busyLoop(static_cast<std::uint32_t>(duration / Pc::quantum));
  }

  sim::VirtualClock clock;
  sim::ScriptedHandles handles;
  Pc pc;
  Services services{pc};

 private:
  std::function<void(Pc&)> beforeStart_;
};

}  // namespace varno::testing
