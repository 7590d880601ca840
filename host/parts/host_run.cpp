/*
 * Runs the program once and turns what happened into a process status. runOnHost() builds a
 * HostRun, whose run() goes through runProgram(), judge() and finishRun(), each adding to the same
 * HostRunRecord. The record is returned by value, so it outlives the machine and can be reported
 * after everything is taken down. When a hold is asked for and the outcome is ok, finishRun()
 * gives the terminal back and waits in hold(), which can still turn the outcome into a lost line.
 */
#include "host/parts/host_run.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "host/parts/host_parts.h"
#include "host/serial/backend_registry.h"
#include "host/serial/line_hold.h"
#include "host/system/service_notify.h"

namespace varno::host {

namespace {

constexpr int deviceUnavailableCode = 68;

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // Starts empty, so a failed conversion gives an empty stamp. A four-digit year takes 20
  // characters and the NUL.
  char text[32] = "";
  if (::gmtime_r(&now, &parts) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  }
  return text;
}

// What arrived while the program still had the port open: until DTR last fell.
PortTraffic trafficOf(const PortRecord& record) {
  PortTraffic traffic;
  for (const auto& byte : record.sent) {
    traffic.sent += static_cast<char>(byte.byte);
  }
  std::optional<Nanoseconds> closedAt;
  for (const auto& change : record.controlLines) {
    // A rise clears the time and a fall sets it, so the last change decides. With falls at 5 and
    // 20 and a rise at 7, bytes up to and including 20 count; if the last change is a rise, every
    // received byte counts.
    closedAt = change.dataTerminalReady ? std::nullopt : std::optional<Nanoseconds>(change.at);
  }
  for (const auto& byte : record.received) {
    if (!closedAt || byte.at <= *closedAt) {
      traffic.received += static_cast<char>(byte.byte);
    }
  }
  return traffic;
}

void say(const std::string& line) {
  std::fprintf(stderr, "varno: %s\n", line.c_str());
}

void writeReport(RunReport* report, const RunRecord& record) {
  if (report == nullptr) {
    return;
  }
  try {
    report->write(record);
  } catch (const std::exception& failure) {
    say(failure.what());  // the run's status stands
  }
}

// One run: the machine, its parts and the PC, built in this order and taken down in reverse,
// with every part released before the PC goes.
class HostRun {
 public:
  explicit HostRun(const HostRunOptions& options)
      : options_(options),
        parts_(machine_, options.report, options.hold),
        pc_(machine_.clock, machine_.handles, configured()) {}
  // The body runs before any member is destroyed, so pc_ is still whole while the parts let go of
  // it. This also happens when run() throws.
  ~HostRun() {
    const auto& parts = parts_.list();
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      (*part)->release(pc_);
    }
  }
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;

  HostRunRecord run();

 private:
  // Called from the initialiser of pc_, so it may use only members declared before pc_.
  PcConfig configured() {
    PcConfig config;
    for (HostPart* part : parts_.list()) {
      part->configure(config);
    }
    return config;
  }
  void runProgram(HostRunRecord& run);
  void judge(HostRunRecord& run);
  void noteWhyNothingHappened(HostRunRecord& run) const;
  void hold(HostRunRecord& run);
  void finishRun(HostRunRecord& run);

  // A reference: the caller's options must outlive this object.
  const HostRunOptions& options_;
  HostMachine machine_;
  HostParts parts_;
  Pc pc_;
};

void HostRun::runProgram(HostRunRecord& run) {
  pc_.dos.setCommandTail(options_.tail);
  for (HostPart* part : parts_.list()) {
    part->prepare(pc_);
  }
  run.record.end = runProgramToEnd(pc_);
  // Each phase is a loop of its own, so every part has finished before the first one collects.
  for (HostPart* part : parts_.list()) {
    part->finish(pc_);
  }
  // Read after the finish loop, so any time that passes there is counted too.
  run.record.elapsed = pc_.now();
  for (HostPart* part : parts_.list()) {
    part->collect(pc_, run);
  }
}

void HostRun::judge(HostRunRecord& run) {
  RunRecord& record = run.record;
  std::vector<std::optional<PortTraffic>> traffic;
  for (const auto& port : record.ports) {
    // A port without a record keeps an empty slot, because runOutcome() derives the port number
    // from the position.
    traffic.push_back(port ? std::optional<PortTraffic>(trafficOf(*port)) : std::nullopt);
  }
  record.outcome = runOutcome(record.end.ending, traffic, tailEndsAfterCommand(options_.tail));
  // Port 0 means that nothing was sent on any port. A port above 0 had traffic and therefore has a
  // record to dereference.
  if (record.outcome.port > 0) {
    auto& port = record.ports.at(static_cast<std::size_t>(record.outcome.port - 1));
    port->answer = record.outcome.answer;
  }
  record.outcomeReason = outcomeText(record.outcome, record.end.ending);
  record.processStatus = exitStatusFor(record.end, options_.exitStatus, record.outcome);
  noteWhyNothingHappened(run);
}

void HostRun::noteWhyNothingHappened(HostRunRecord& run) const {
  const RunRecord& record = run.record;
  if (record.outcome.kind == RunOutcome::Kind::nothingSent && machine_.handles.inputEnded()) {
    run.problems.push_back(
        "standard input ended at a question, so no command was sent (/Y and /Pn answer the "
        "questions; see varno --help)");
  }
  if (record.end.ending.number != deviceUnavailableCode) {
    return;
  }
  const int asked = tailPort(options_.tail);
  for (const int port : serialPortNumbers()) {
    const char* value = std::getenv(portVariable(port).c_str());
    // When the tail names no port, each unset variable gets a line; with /P2 only COM2 can. An
    // empty value counts as unset.
    if ((asked == 0 || asked == port) && (value == nullptr || *value == '\0')) {
      std::string forms = backendFormsHelp();
      std::erase(forms, '`');
      run.problems.push_back(comName(port) + " is absent: " + portVariable(port) +
                             " is not set (it takes " + forms + ")");
    }
  }
}

void HostRun::hold(HostRunRecord& run) {
  RunRecord& record = run.record;
  const int port = record.outcome.port;
  // Needs a port from 1 up that has a backend; runOutcome() sets the port before it assigns ok.
  SerialBackend& backend = *parts_.serialPorts().backend(port);
  const std::string line =
      comName(port) + (backend.name().empty() ? "" : " (" + backend.name() + ")");
  writeReport(options_.report, record);  // and again at the release
  say(line + " is held as the command left it; SIGTERM, SIGINT or SIGHUP lets it go");
  try {
    // Failing to tell the service manager is only reported; the line is held all the same.
    notifyServiceManager("READY=1\n" + serviceStatus(line + " held: " + record.outcomeReason));
  } catch (const std::exception& failure) {
    say(std::string("cannot tell the service manager: ") + failure.what());
  }
  const Nanoseconds start = machine_.clock.now();
  const HoldEnd end = holdLine(backend);
  // Must come before the parts are released, while the connections still exist. The time held,
  // worked out below, includes this step.
  parts_.serialConnections()->release(machine_.clock.now());
  record.hold =
      HoldRecord{.lost = end.kind == HoldEnd::Kind::lost,
                 .signal = end.signal,
                 .reason = end.reason,
                 .heldMs = static_cast<std::int64_t>((machine_.clock.now() - start) / 1'000'000)};
  // A lost line replaces the judged status in every exit status mode; a hold ended by a signal
  // keeps the status from judge().
  if (record.hold->lost) {
    say(line + " was let go: " + end.reason);
    record.outcome.kind = RunOutcome::Kind::lineLost;
    record.outcomeReason = outcomeText(record.outcome, record.end.ending) + ": " + end.reason;
    record.processStatus = lineLostStatus;
  }
}

// A held line's problems and notes are said before the hold, once the terminal is back; the
// report is written then and again at the release.
void HostRun::finishRun(HostRunRecord& run) {
  const bool holding = options_.hold && run.record.outcome.kind == RunOutcome::Kind::ok;
  if (options_.hold && !holding) {
    run.problems.push_back("the line is not held: " + run.record.outcomeReason);
  }
  if (!holding) {
    return;
  }
  machine_.releaseTerminal();
  for (const std::string& problem : run.problems) {
    say(problem);
  }
  // Already said above; left in place, runOnHost() would say them a second time.
  run.problems.clear();
  hold(run);
}

HostRunRecord HostRun::run() {
  HostRunRecord run;
  run.record.commandTail = options_.tail;
  run.record.startedAt = utcNow();
  runProgram(run);
  judge(run);
  finishRun(run);
  return run;
}

}  // namespace

bool holdFromEnvironment() {
  const char* value = std::getenv("VARNO_HOLD");
  const std::string_view text = value ? value : "";
  if (text.empty() || text == "0") {
    return false;
  }
  if (text == "1") {
    return true;
  }
  throw std::invalid_argument("VARNO_HOLD=" + std::string(text) + ": expected 1 or 0");
}

int runOnHost(const HostRunOptions& options) {
  HostRunRecord run;
  {
    // Everything is put back (the terminal, the lines, the locks) before anything is said.
    HostRun host(options);
    run = host.run();
  }
  for (const std::string& problem : run.problems) {
    say(problem);
  }
  writeReport(options.report, run.record);
  return run.record.processStatus;
}

}  // namespace varno::host
