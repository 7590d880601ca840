#pragma once
// The run report VARNO_REPORT=FILE asks for: at the end of the run, a JSON record of what
// happened on this machine, in the shape of the scenario runner's report where the two meet
// (the README's "The run report"). The file is written under a name of its own and renamed into
// place, so it is never seen half written; a report left from an earlier run is removed at the
// start, so a report that is there after the run is this run's.
//
// A fatal signal writes a shorter report from its handler: how the run ended, when, and what
// the ports are (the bytes and lines cannot be read safely there).
//
//   auto report = RunReport::fromEnvironment();   // none when VARNO_REPORT is unset
//   report->armForSignals(reportedPorts(ports), clock);   // before the run
//   ... run ...
//   report->write(record);                        // after it

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/run/outcome.h"
#include "host/serial/serial_config.h"
#include "platform/clock.h"
#include "platform/hw/uart8250.h"

namespace varno::host {

class CreatedFile;

// What a port is, as its backend says: `kind` is "sim", "pty", "tty", "rfc2217", ...;
// `device` the device path or network address (empty for the built-in modem).
struct ReportedPort {
  std::string kind;
  std::string device;
};

// Each port of the machine's table, COM1's first; none for an absent port.
using ReportedPorts = std::array<std::optional<ReportedPort>, serialPortCount>;
ReportedPorts reportedPorts(const HostSerialPorts& ports);

struct PortRecord {
  ReportedPort port;
  std::vector<Uart8250::SentByte> sent;
  std::vector<Uart8250::ReceivedByte> received;
  std::vector<Uart8250::ControlChange> controlLines;
  std::vector<Uart8250::InputChange> modemLines;
  std::size_t modemLinesDropped = 0;  // changes past the record's bound, counted only
  // What the modem answered, on the port the command went to.
  std::optional<report::ModemAnswer> answer;
  std::string problem;             // what went wrong with it during the run
  std::vector<std::string> notes;  // what a user should know that is no failure
};

// A port named in the environment that could not be used, and why.
struct UnavailablePort {
  ReportedPort port;
  std::string problem;
};

// How a held line ended (VARNO_HOLD).
struct HoldRecord {
  bool lost = false;   // the far end went away; else a signal released it
  int signal = 0;      // the signal that released it
  std::string reason;  // why the far end is taken as gone
  std::int64_t heldMs = 0;
};

struct RunRecord {
  ProgramEnd end;
  int processStatus = 0;  // what the shell sees
  Nanoseconds elapsed = 0;
  std::array<std::optional<PortRecord>, serialPortCount> ports;  // COM1's first
  std::array<std::optional<UnavailablePort>, serialPortCount> unavailable;
  std::optional<std::string> logLine;  // the bytes the run wrote to its log file
  RunOutcome outcome;
  std::string outcomeReason;  // in words, for a person reading the report
  std::optional<HoldRecord> hold;
  std::string commandTail;
  std::string startedAt;  // UTC, as 2026-12-31T18:24:11Z
};

// The report's JSON text, with a final line end.
std::string runReportJson(const RunRecord& record);

class RunReport {
 public:
  static std::optional<RunReport> fromEnvironment();
  // Removes a report left at `path`; throws when the folder cannot take a new one or `path`
  // holds anything but a regular file.
  explicit RunReport(std::string path);
  ~RunReport();
  RunReport(RunReport&& other) noexcept;
  RunReport& operator=(RunReport&&) = delete;
  RunReport(const RunReport&) = delete;

  const std::string& path() const { return path_; }
  // From now until write(), a fatal signal writes the short report.
  void armForSignals(const ReportedPorts& ports, const ClockEndpoint& clock);
  // Throws std::system_error when the file cannot be written.
  void write(const RunRecord& record);

 private:
  void disarm();

  std::string path_;
  std::unique_ptr<CreatedFile> file_;  // none once written; its place stays put when moved
  bool armed_ = false;
};

}  // namespace varno::host
