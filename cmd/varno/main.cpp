// varno on Linux: the modelled PC bound to the terminal, the clock and the standard handles of
// this process. The command tail is the arguments joined with one blank each; everything else
// comes from the environment: VARNO_COM1, VARNO_COM2, VARNO_DRIVE_C, VARNO_LPT1, VARNO_SPEAKER,
// VARNO_TRACE.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/host_clock.h"
#include "host/host_drive.h"
#include "host/host_handles.h"
#include "host/host_printer.h"
#include "host/host_speaker.h"
#include "host/host_trace.h"
#include "host/serial_config.h"
#include "host/standard_descriptors.h"
#include "host/terminal_keyboard.h"
#include "host/terminal_renderer.h"
#include "host/terminal_session.h"
#include "platform/pc.h"

namespace {

using varno::StandardHandles;
using namespace varno::host;

// The exit status of a run that could not start, as the lowest start-up layer gives it.
constexpr int startupFailureStatus = 255;

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      tail += ' ';
    }
    tail += argv[i];
  }
  return tail;
}

// Lets the terminal follow video memory while the machine runs: before each idle block and
// every few milliseconds while busy. Cleared again before the renderer goes.
class ScreenFollower {
 public:
  ScreenFollower(HostClock& clock, TerminalRenderer& renderer, TerminalSession& session,
                 varno::Pc& pc)
      : clock_(clock), renderer_(renderer), session_(session), pc_(pc) {
    clock_.setBeforeIdle([this] { refresh(); });
  }
  ~ScreenFollower() { clock_.setBeforeIdle({}); }
  ScreenFollower(const ScreenFollower&) = delete;
  ScreenFollower& operator=(const ScreenFollower&) = delete;

  void refresh() {
    if (session_.resumed()) {
      renderer_.redraw();  // the shell had the terminal while the run was stopped
    }
    renderer_.render(pc_.video.screen());
    const TerminalCell cursor = renderer_.exitCursor();
    session_.setExitCursor(cursor.row, cursor.column);
  }

 private:
  HostClock& clock_;
  TerminalRenderer& renderer_;
  TerminalSession& session_;
  varno::Pc& pc_;
};

// Redirected output is gathered; it goes out before every wait, so that a reader (a person, a
// script answering the questions) sees each prompt while the run waits for it.
class OutputBeforeWaits {
 public:
  OutputBeforeWaits(HostClock& clock, HostHandles& handles) : clock_(clock) {
    clock_.setBeforeWait([&handles] { handles.flushOutput(); });
  }
  ~OutputBeforeWaits() { clock_.setBeforeWait({}); }
  OutputBeforeWaits(const OutputBeforeWaits&) = delete;
  OutputBeforeWaits& operator=(const OutputBeforeWaits&) = delete;

 private:
  HostClock& clock_;
};

struct RunResult {
  int status = 0;
  // Why a port named in the environment was absent, or the trace incomplete, for standard
  // error once the terminal is back.
  std::vector<std::string> problems;
};

RunResult run(const std::string& tail) {
  HostClock clock;
  // Serial devices are opened and locked before the machine is built: the BIOS lists only the
  // ports that exist.
  HostSerialPorts serialPorts = HostSerialPorts::fromEnvironment();
  varno::PcConfig config;
  serialPorts.applyTo(config);
  // The speaker outlives the run: it plays out what is left once the program has ended.
  const auto speaker = speakerFromEnvironment(clock);
  ClockWatcher<HostClock> watcher(clock);
  std::vector<std::string> traceProblems;
  const auto trace = HostTrace::fromEnvironment();
  HostHandles handles;
  handles.watchInputWith(&watcher);
  const OutputBeforeWaits outputBeforeWaits(clock, handles);
  const bool screenOnTerminal = handles.outputKind() == StandardHandles::Kind::console;
  TerminalSession session(screenOnTerminal ? TerminalSession::Screen::drawn
                                           : TerminalSession::Screen::untouched);
  // Redirected output gets the screen bytes through DOS; only a terminal is drawn on.
  std::optional<TerminalRenderer> renderer;
  if (screenOnTerminal) {
    renderer.emplace();
  }
  varno::Pc pc(clock, handles, config);
  pc.dos.setCommandTail(tail);
  pc.pit.setSpeaker(speaker.get());
  const auto drives = mountDrivesFromEnvironment(pc);
  // The keyboard is the terminal's input; redirected input is read through DOS instead.
  std::optional<TerminalKeyboard> keyboard;
  if (handles.inputKind() == StandardHandles::Kind::console) {
    keyboard.emplace(clock, pc);
  }
  HostPrinter printer = HostPrinter::fromEnvironment();
  pc.dos.setPrinter(&printer);
  std::optional<ScreenFollower> follower;
  if (renderer) {
    follower.emplace(clock, *renderer, session, pc);
  }
  RunResult result;
  {
    SerialConnections connections(pc, serialPorts, watcher);
    if (trace) {
      trace->attach(pc);
    }
    result.status = varno::runProgram(pc);
    if (trace) {
      trace->finish(clock.now());
      if (!trace->problem().empty()) {
        traceProblems.push_back("trace incomplete: " + trace->problem());
      }
    }
  }
  if (follower) {
    follower->refresh();
    follower.reset();
    renderer->finish();
  }
  result.problems = serialPorts.notes();
  for (std::string& problem : serialPorts.problems()) {
    result.problems.push_back(std::move(problem));
  }
  if (const auto& problem = printer.problem()) {
    result.problems.push_back(*problem);
  }
  result.problems.insert(result.problems.end(), traceProblems.begin(), traceProblems.end());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    openClosedStandardDescriptors();
    const RunResult result = run(commandTail(argc, argv));
    for (const std::string& problem : result.problems) {
      std::fprintf(stderr, "varno: %s\n", problem.c_str());
    }
    return result.status;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "varno: %s\n", failure.what());
    return startupFailureStatus;
  }
}
