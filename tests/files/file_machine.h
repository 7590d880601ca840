#pragma once
// A modelled PC with a simulated C: drive and started services, for the file tests.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "services/runtime/startup.h"
#include "sim/sim_drive.h"
#include "tests/support/machine.h"
#include "tests/support/trapped_error.h"

namespace varno::testing {

// Standard output is redirected, so that fatal reports are there to read.
struct FileMachine : TestMachine {
  explicit FileMachine(const sim::SimFiles& files = {}, std::string_view currentDirectory = "",
                       PcConfig config = {}, CalendarTime boot = {})
      : TestMachine({.config = config, .outputRedirected = true, .boot = boot}) {
    drive = sim::mountSimDrive(pc, files, currentDirectory);
    start();
  }

  // The run-time error number `action` raises (through an armed trap), 0 when none.
  std::uint16_t errorOf(const std::function<void()>& action) {
    return trappedError(services, action).value_or(0);
  }

  // Bytes through a channel's device as one print statement, with or without its line end.
  void print(int number, std::string_view text, bool lineEnd = false) {
    Channel* channel = services.channels.find(number);
    for (const char c : text) {
      channel->device->writeByte(services, *channel, static_cast<std::uint8_t>(c));
    }
    if (lineEnd) {
      channel->device->writeLineEnd(services, *channel);
    }
    channel->device->endStatement(services, *channel);
  }

  // Ends the run as the program does; the exit status DOS received.
  int end() {
    try {
      endProgram(services);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
  }

  std::unique_ptr<sim::SimDrive> drive;
};

}  // namespace varno::testing
