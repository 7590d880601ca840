/*
 * Builds a simulated PC from a scenario, runs the program on it against a virtual clock and turns
 * what the machine then holds into a report. A ScenarioRun lives for one run: its constructor
 * builds the machine, run() sets the tail and keys, calls the program and collects, and its
 * destructor lets the extensions release. The extension runs are shared by all these steps, and a
 * hook is called on all of them before the next hook begins. Reaching the time limit is an
 * ordinary outcome that still yields a report.
 */
#include "runner/runner.h"

#include <array>
#include <memory>
#include <vector>

#include "app/program.h"
#include "platform/bios/data_area.h"
#include "sim/scripted_handles.h"
#include "sim/scripted_keyboard.h"
#include "sim/virtual_clock.h"

namespace varno::runner {

namespace {

constexpr int vectorCount = 256;
using VectorTable = std::array<FarPtr, vectorCount>;

std::vector<std::unique_ptr<ExtensionRun>> startExtensions(const Scenario& scenario,
                                                           RunnerExtensions extensions) {
  std::vector<std::unique_ptr<ExtensionRun>> runs;
  for (const RunnerExtension* extension : extensions) {
    // An extension with nothing to do returns null and is left out here, so the later loops over
    // the runs need no null check.
    if (auto run = extension->start(scenario)) {
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

PcConfig pcConfig(const Scenario& scenario) {
  PcConfig config;
  config.adapter = scenario.video.adapter;
  config.videoMode = scenario.video.mode;
  config.videoRows = scenario.video.rows;
  config.dosMajor = scenario.dosVersion.major;
  config.dosMinor = scenario.dosVersion.minor;
  return config;
}

// Returns a copy of the vectors, so that a snapshot taken before the program stays as it was while
// the program changes the machine's own.
VectorTable readVectors(const Pc& pc) {
  VectorTable vectors{};
  for (int number = 0; number < vectorCount; ++number) {
    vectors[static_cast<std::size_t>(number)] = pc.cpu.vector(static_cast<std::uint8_t>(number));
  }
  return vectors;
}

ScreenReport collectScreen(const Pc& pc) {
  const TextScreen view = pc.video.screen();
  ScreenReport screen;
  for (int row = 0; view.cells && row < view.rows; ++row) {
    // A cell is two bytes, character then attribute: with 80 columns, row 2 starts at byte 2 * 80
    // * 2 = 320.
    const std::uint8_t* cell = view.cells + static_cast<std::ptrdiff_t>(row) * view.columns * 2;
    std::string& characters = screen.characters.emplace_back();
    std::string& attributes = screen.attributes.emplace_back();
    for (int column = 0; column < view.columns; ++column, cell += 2) {
      characters += static_cast<char>(cell[0]);
      attributes += static_cast<char>(cell[1]);
    }
  }
  // The machine counts cursor positions from 0, the report from 1.
  screen.cursor = CursorReport{view.cursorRow + 1, view.cursorColumn + 1, view.cursorVisible};
  return screen;
}

// Looks only: after a run the program's handlers may still be in the vectors.
EndReport collectEnd(const Pc& pc, const VectorTable& vectorsAtStart) {
  EndReport end;
  const VectorTable vectors = readVectors(pc);
  for (std::size_t number = 0; number < vectors.size(); ++number) {
    if (vectors[number] != vectorsAtStart[number]) {
      end.vectorsChanged.push_back(static_cast<std::uint8_t>(number));
    }
  }
  end.breakChecking = pc.dos.peekBreakChecking();
  end.videoMode = pc.memory.readByte(bda::videoMode);
  return end;
}

// One run; members in the order they must be built, and torn down in reverse: the extensions'
// endpoints outlive the machine that uses them, and what the extensions built on the machine
// is released before it goes.
class ScenarioRun {
 public:
  ScenarioRun(const Scenario& scenario, RunnerExtensions extensions)
      : scenario_(scenario),
        extensionRuns_(startExtensions(scenario, extensions)),
        clock_(scenario.clock, scenario.limitMs * 1_ms),
        handles_(scenario.stdinBytes, scenario.stdoutRedirected),
        pc_(clock_, handles_, configure()),
        keyboard_(pc_) {}
  ~ScenarioRun() {
    for (const auto& run : extensionRuns_) {
      run->release(pc_);
    }
  }
  ScenarioRun(const ScenarioRun&) = delete;
  ScenarioRun& operator=(const ScenarioRun&) = delete;

  Report run() {
    prepare();
    // Taken after prepare(), so a vector that an extension's prepare hook sets belongs to the
    // start state and is not reported as changed by the program.
    const VectorTable vectorsAtStart = readVectors(pc_);
    Report report;
    try {
      report.exitStatus = runProgram(pc_);
    } catch (const sim::TimeLimitReached&) {
      report.stopped = true;
    }
    collect(report, vectorsAtStart);
    return report;
  }

 private:
  // Called from the constructor's initialiser list while pc_ does not exist yet; it may use only
  // scenario_ and extensionRuns_, which are declared, and so built, before it.
  PcConfig configure() {
    PcConfig config = pcConfig(scenario_);
    for (const auto& run : extensionRuns_) {
      run->configure(config);
    }
    return config;
  }

  void prepare() {
    pc_.dos.setCommandTail(scenario_.tail);
    for (const ScenarioKey& key : scenario_.keys) {
      keyboard_.press(key.atMs * 1_ms, key.name);
    }
    for (const auto& run : extensionRuns_) {
      run->prepare(pc_);
    }
  }

  void collect(Report& report, const VectorTable& vectorsAtStart) {
    // All extensions finish before the core sections are read, and collect only once those are
    // filled in, so a collect hook finds them in the report.
    for (const auto& run : extensionRuns_) {
      run->finish(pc_);
    }
    report.elapsed = pc_.now();
    report.screen = collectScreen(pc_);
    report.stdoutBytes = handles_.output();
    report.end = collectEnd(pc_, vectorsAtStart);
    for (const auto& run : extensionRuns_) {
      run->collect(pc_, report);
    }
  }

  const Scenario& scenario_;
  std::vector<std::unique_ptr<ExtensionRun>> extensionRuns_;
  sim::VirtualClock clock_;
  sim::ScriptedHandles handles_;
  Pc pc_;
  sim::ScriptedKeyboard keyboard_;
};

}  // namespace

Report runScenario(const Scenario& scenario, RunnerExtensions extensions) {
  return ScenarioRun(scenario, extensions).run();
}

}  // namespace varno::runner
