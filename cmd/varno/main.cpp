// varno on Linux: the modelled PC bound to the terminal, the clock and the standard handles of
// this process. The command tail is the arguments joined with one blank each (--help, -h and
// --version alone are answered without a run); everything else comes from the environment
// (host/run/usage.cpp lists the settings).

#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/files/drive.h"
#include "host/files/printer.h"
#include "host/files/standard_handles.h"
#include "host/run/command_line.h"
#include "host/run/exit_status.h"
#include "host/run/port_recorders.h"
#include "host/run/run_report.h"
#include "host/run/usage.h"
#include "host/serial/serial_config.h"
#include "host/sound/speaker.h"
#include "host/system/clock.h"
#include "host/system/standard_descriptors.h"
#include "host/terminal/keyboard.h"
#include "host/terminal/renderer.h"
#include "host/terminal/session.h"
#include "host/trace/run_trace.h"
#include "platform/pc.h"

namespace {

using varno::StandardHandles;
using namespace varno::host;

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
  varno::ProgramEnd end;
  // Why a port named in the environment was absent, or the trace incomplete, for standard
  // error once the terminal is back.
  std::vector<std::string> problems;
  RunRecord record;
};

// What the run report says of the run, read while the machine still stands.
RunRecord recordOf(const varno::Pc& pc, const PortRecorders& recorders,
                   const HostSerialPorts& ports,
                   const std::vector<std::unique_ptr<HostDrive>>& drives) {
  RunRecord record;
  record.elapsed = pc.now();
  const ReportedPorts identities = reportedPorts(ports);
  for (const int port : varno::serialPortNumbers()) {
    const auto& identity = identities.at(static_cast<std::size_t>(port - 1));
    if (identity) {
      record.ports.at(static_cast<std::size_t>(port - 1)) = recorders.record(port, *identity);
    }
  }
  std::string written;
  for (const auto& drive : drives) {
    written += drive->bytesWritten();
  }
  if (!written.empty()) {
    record.logLine = written;
  }
  return record;
}

RunResult run(const std::string& tail, RunReport* report) {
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
  if (!TerminalRenderer::terminalAddressesCells()) {
    handles.treatOutputAsRedirected();
  }
  const bool screenOnTerminal = handles.outputKind() == StandardHandles::Kind::console;
  TerminalSession session(screenOnTerminal ? TerminalSession::Screen::drawn
                                           : TerminalSession::Screen::untouched);
  // Redirected output gets the screen bytes through DOS; only a terminal is drawn on.
  std::optional<TerminalRenderer> renderer;
  if (screenOnTerminal) {
    renderer.emplace(1, TerminalRenderer::coloursFromEnvironment());
  }
  varno::Pc pc(clock, handles, config);
  PortRecorders recorders(pc);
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
  if (report) {
    report->armForSignals(reportedPorts(serialPorts), clock);
  }
  {
    SerialConnections connections(pc, serialPorts, watcher);
    if (trace) {
      trace->attach(pc);
    }
    result.end = varno::runProgramToEnd(pc);
    if (trace) {
      trace->finish(clock.now());
      if (!trace->problem().empty()) {
        traceProblems.push_back("trace incomplete: " + trace->problem());
      }
    }
  }
  result.record = recordOf(pc, recorders, serialPorts, drives);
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

// A report that cannot be written is said on standard error; the run's status stands (and no
// report from an earlier run is left to be taken for this one's).
void writeReport(RunReport& report, const RunRecord& record) {
  try {
    report.write(record);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "varno: %s\n", failure.what());
  }
}

// Help and version go to standard output and touch nothing else.
int answer(CommandRequest request) {
  const std::string text = request == CommandRequest::help ? usageText() : versionText();
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : startupFailureStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty argv (a bare exec) is an empty command line.
  const std::span<const char* const> arguments =
      argc > 0 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  const CommandRequest request = commandRequest(arguments);
  if (request != CommandRequest::run) {
    return answer(request);
  }
  try {
    openClosedStandardDescriptors();
    const ExitStatusMode exitStatus = exitStatusModeFromEnvironment();
    std::optional<RunReport> report = RunReport::fromEnvironment();
    RunResult result = run(commandTail(arguments), report ? &*report : nullptr);
    for (const std::string& problem : result.problems) {
      std::fprintf(stderr, "varno: %s\n", problem.c_str());
    }
    const int status = exitStatusFor(result.end, exitStatus);
    if (report) {
      result.record.end = result.end;
      result.record.processStatus = status;
      writeReport(*report, result.record);
    }
    return status;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "varno: %s\n", failure.what());
    return startupFailureStatus;
  }
}
