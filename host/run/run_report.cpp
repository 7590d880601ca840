/*
 * Turns the record of a finished run into JSON and puts it in the file VARNO_REPORT names, with a
 * shorter report kept ready for a run that a fatal signal ends. A RunReport makes its file before
 * the run; armForSignals then fills the process-wide signalReport, from which writeSignalReport
 * finishes the short report without allocating. write() disarms that path first, builds the text
 * with runReportJson, and places the file only after the bytes are written and synced. Both
 * reports begin with the same member names in the same order, up to log_line.
 */
#include "host/run/run_report.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>

#include "host/run/exit_status.h"
#include "host/system/created_file.h"
#include "host/system/setting_error.h"
#include "host/system/signal_restore.h"
#include "host/system/system_call.h"
#include "report/code_points.h"

namespace varno::host {

namespace {

using Json = nlohmann::ordered_json;

constexpr int reportIndent = 2;
constexpr mode_t reportMode = 0644;

std::string endedText(const ProgramEnd& end) {
  switch (end.ending.kind) {
    case RunEnding::Kind::exitReport:
      return "exit_report";
    case RunEnding::Kind::fatalReport:
      return "fatal_report";
    case RunEnding::Kind::withoutReport:
    case RunEnding::Kind::running:
      break;
  }
  return "without_report";
}

std::int64_t microseconds(Nanoseconds at) {
  // Whole microseconds, cut and not rounded: 1,999 ns becomes 1.
  return static_cast<std::int64_t>(at / 1'000);
}

Json portIdentity(const ReportedPort& port) {
  Json json = Json::object();
  json["kind"] = port.kind;
  // An empty device, as the built-in modem has, becomes null and not an empty string.
  json["device"] = port.device.empty() ? Json(nullptr) : Json(port.device);
  return json;
}

Json answerJson(const report::ModemAnswer& answer) {
  return Json{{"outcome", report::outcomeName(answer.outcome)},
              {"result", answer.result.empty() ? Json(nullptr) : Json(answer.result)},
              {"numeric", answer.numeric}};
}

Json portJson(const PortRecord& record) {
  Json json = portIdentity(record.port);
  std::string sent;
  Json sentAt = Json::array();
  for (const auto& byte : record.sent) {
    sent += static_cast<char>(byte.byte);
    sentAt.push_back(microseconds(byte.at));
  }
  std::string received;
  Json receivedAt = Json::array();
  for (const auto& byte : record.received) {
    received += static_cast<char>(byte.byte);
    receivedAt.push_back(microseconds(byte.at));
  }
  Json lines = Json::array();
  for (const auto& change : record.controlLines) {
    lines.push_back(Json{{"at_us", microseconds(change.at)},
                         {"dtr", change.dataTerminalReady},
                         {"rts", change.requestToSend},
                         {"out2", change.out2}});
  }
  Json modemLines = Json::array();
  for (const auto& change : record.modemLines) {
    modemLines.push_back(Json{{"at_us", microseconds(change.at)},
                              {"cts", change.inputs.clearToSend},
                              {"dsr", change.inputs.dataSetReady},
                              {"dcd", change.inputs.dataCarrierDetect},
                              {"ri", change.inputs.ringIndicator}});
  }
  // Bytes from the line need not be valid UTF-8, on which dump() would throw, so they go through
  // bytesToCodePoints first.
  json["sent"] = report::bytesToCodePoints(sent);
  json["sent_at_us"] = std::move(sentAt);
  json["received"] = report::bytesToCodePoints(received);
  json["received_at_us"] = std::move(receivedAt);
  json["lines"] = std::move(lines);
  json["modem_lines"] = std::move(modemLines);
  json["modem_lines_dropped"] = record.modemLinesDropped;
  json["available"] = true;
  json["answer"] = record.answer ? answerJson(*record.answer) : Json(nullptr);
  json["problem"] = record.problem.empty() ? Json(nullptr) : Json(record.problem);
  json["notes"] = record.notes;
  return json;
}

Json unavailableJson(const UnavailablePort& port) {
  Json json = portIdentity(port.port);
  json["available"] = false;
  json["problem"] = port.problem;
  return json;
}

Json portMemberJson(const RunRecord& record, std::size_t i) {
  // The member has one of three shapes: the full record, the identity with a problem and available
  // false, or null when neither entry is set. A record wins over an unavailable entry.
  if (record.ports[i]) {
    return portJson(*record.ports[i]);
  }
  return record.unavailable[i] ? unavailableJson(*record.unavailable[i]) : Json(nullptr);
}

Json outcomeJson(const RunRecord& record) {
  const RunOutcome& outcome = record.outcome;
  return Json{
      {"kind", outcomeName(outcome.kind)},
      {"port", outcome.port > 0 ? Json(comMember(outcome.port)) : Json(nullptr)},
      {"result", outcome.answer.result.empty() ? Json(nullptr) : Json(outcome.answer.result)},
      {"reason", record.outcomeReason}};
}

Json holdJson(const std::optional<HoldRecord>& hold) {
  if (!hold) {
    return nullptr;
  }
  return Json{{"ended", hold->lost ? "line_lost" : "released"},
              {"signal", hold->signal > 0 ? Json(hold->signal) : Json(nullptr)},
              {"reason", hold->reason.empty() ? Json(nullptr) : Json(hold->reason)},
              {"held_ms", hold->heldMs}};
}

// What the signal handler writes, prepared while it is safe to allocate: the report up to the
// signal number, and after the elapsed time. Paths and texts are copied into fixed buffers.
struct SignalReport {
  // Set after the other fields in armForSignals, so a handler that finds it true finds them
  // filled. It is atomic because the handler can interrupt the code that changes it.
  std::atomic<bool> armed{false};
  CreatedFile* file = nullptr;
  std::array<char, 16384> tail{};
  std::size_t tailLength = 0;
  timespec armedAt{};
  Nanoseconds machineTimeAtArm = 0;
};

SignalReport signalReport;

constexpr std::string_view signalHead =
    "{\n  \"exit_status\": null,\n  \"exit_code\": null,\n  \"ended\": \"signal\",\n"
    "  \"signal\": ";

bool copyInto(std::span<char> buffer, std::string_view text) {
  // The ending null needs a place too: the 16384-byte tail takes at most 16383 characters. Longer
  // text is refused whole, since a cut one would not be valid JSON.
  if (text.size() >= buffer.size()) {
    return false;
  }
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

// Async-signal-safe from here on.
char* appendNumber(char* out, std::int64_t value) {
  char digits[24];
  int count = 0;
  // Digits come lowest first and are copied out in reverse: 143 is gathered as 3, 4, 1. The do
  // loop runs once even for 0. The value must not be negative.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 24);
  while (count > 0) {
    *out++ = digits[--count];
  }
  return out;
}

char* appendText(char* out, std::string_view text) {
  for (const char c : text) {
    *out++ = c;
  }
  return out;
}

bool writeWhole(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    // write() may take only a part: if it accepts 60 of 100 bytes, the loop goes on with the other
    // 40. An interrupted call is tried again; another error, or 0 written, gives up.
    const ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

void writeSignalReport(void*) {
  const int signalNumber = fatalSignalNoted();
  // The exchange reads and clears the flag in one step, so the rest runs at most once for each
  // arming.
  if (signalNumber == 0 || !signalReport.armed.exchange(false)) {
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond difference may be negative and the sum is still right: armed at 1.9 s and now
  // at 3.1 s gives 2 s less 0.8 s, which is 1.2 s.
  const std::int64_t sinceArmNs = (now.tv_sec - signalReport.armedAt.tv_sec) * 1'000'000'000LL +
                                  (now.tv_nsec - signalReport.armedAt.tv_nsec);
  const std::int64_t elapsedMs =
      (static_cast<std::int64_t>(signalReport.machineTimeAtArm) + sinceArmNs) / 1'000'000;
  // Room for about 110 characters of fixed text and three numbers of at most 19 digits. appendText
  // and appendNumber check no bound, so longer text here needs a larger array.
  char head[256];
  char* out = appendText(head, signalHead);
  out = appendNumber(out, signalNumber);
  out = appendText(out, ",\n  \"status\": ");
  out = appendNumber(out, 128 + signalNumber);
  out = appendText(out, ",\n  \"elapsed_ms\": ");
  out = appendNumber(out, elapsedMs);
  // The file is still empty and unnamed: a failure here leaves no report, and nothing else.
  const int fd = signalReport.file->descriptor();
  if (writeWhole(fd, head, static_cast<std::size_t>(out - head)) &&
      writeWhole(fd, signalReport.tail.data(), signalReport.tailLength)) {
    static_cast<void>(signalReport.file->placeFromSignal());
  }
}

}  // namespace

ReportedPorts reportedPorts(const HostSerialPorts& ports) {
  ReportedPorts reported;
  for (const int port : serialPortNumbers()) {
    if (const SerialBackend* backend = ports.backend(port)) {
      reported[static_cast<std::size_t>(port - 1)] =
          ReportedPort{std::string(ports.reportKind(port)), backend->name()};
    }
  }
  return reported;
}

std::string runReportJson(const RunRecord& record) {
  // ordered_json keeps members in the order they are added, so these lines set the file's layout.
  // The first six must stay in step with signalHead and writeSignalReport, which spell the same
  // names by hand.
  Json json = Json::object();
  json["exit_status"] = record.end.status;
  json["exit_code"] = runExitCode(record.end.ending);
  json["ended"] = endedText(record.end);
  json["signal"] = nullptr;
  json["status"] = record.processStatus;
  json["elapsed_ms"] = record.elapsed / 1'000'000;
  for (std::size_t i = 0; i < record.ports.size(); ++i) {
    json[comMember(static_cast<int>(i + 1))] = portMemberJson(record, i);
  }
  json["log_line"] =
      record.logLine ? Json(report::bytesToCodePoints(*record.logLine)) : Json(nullptr);
  json["outcome"] = outcomeJson(record);
  json["hold"] = holdJson(record.hold);
  json["version"] = VARNO_VERSION;
  json["tail"] = report::bytesToCodePoints(record.commandTail);
  json["started_at"] = record.startedAt;
  return json.dump(reportIndent) + "\n";
}

std::optional<RunReport> RunReport::fromEnvironment() {
  const char* path = std::getenv("VARNO_REPORT");
  if (path == nullptr || *path == '\0') {
    return std::nullopt;
  }
  return madeFromSetting("VARNO_REPORT", path,
                         [&] { return std::optional<RunReport>(std::in_place, path); });
}

// The new file is made here, so that a folder that cannot take the report is found before the
// run, not after it.
RunReport::RunReport(std::string path)
    : path_(std::move(path)), file_(std::make_unique<CreatedFile>(path_, reportMode)) {
  // Comes after the new file was made: if making it throws, the earlier report is still there.
  file_->removeEarlier();
}

// The armed state moves too, so the destructor of the moved-from object does not disarm.
// signalReport.file stays right, since the CreatedFile itself keeps its place.
RunReport::RunReport(RunReport&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      armed_(std::exchange(other.armed_, false)) {}

RunReport::~RunReport() {
  // Must come before the members are destroyed, because the handler uses a plain pointer to the
  // file that file_ owns.
  disarm();
}

void RunReport::armForSignals(const ReportedPorts& ports, const ClockEndpoint& clock) {
  Json rest = Json::object();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    rest[comMember(static_cast<int>(i + 1))] = ports[i] ? portIdentity(*ports[i]) : Json(nullptr);
  }
  rest["log_line"] = nullptr;
  // The members after elapsed_ms: the object's text without its opening brace.
  const std::string text = rest.dump(reportIndent);
  // Cuts the brace and the line end after it, and starts with the comma that must follow the
  // elapsed time. log_line is set on every call, so the object is never empty and its text always
  // begins with those two characters.
  const std::string tail = ",\n" + text.substr(2) + "\n";
  if (!file_ || !copyInto(signalReport.tail, tail)) {
    return;  // too long to prepare: a signal leaves no report
  }
  signalReport.file = file_.get();
  signalReport.tailLength = tail.size();
  ::clock_gettime(CLOCK_MONOTONIC, &signalReport.armedAt);
  signalReport.machineTimeAtArm = clock.now();
  signalReport.armed = true;
  armed_ = addSignalRestore(writeSignalReport, nullptr);
}

void RunReport::disarm() {
  if (armed_) {
    signalReport.armed = false;
    removeSignalRestore(writeSignalReport, nullptr);
    armed_ = false;
  }
}

void RunReport::write(const RunRecord& record) {
  // From here on the handler must leave the file alone, as the full report goes into the same
  // descriptor.
  disarm();
  if (!file_) {
    // Written again: a held line's report at its release.
    file_ = madeFromSetting("VARNO_REPORT", path_,
                            [&] { return std::make_unique<CreatedFile>(path_, reportMode); });
  }
  const std::string text = runReportJson(record);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  madeFromSetting("VARNO_REPORT", path_, [&] {
    // Synced before place() gives the file its name, so a report found under that name has its
    // content on disk.
    if (!writeAll(file_->descriptor(), bytes) || ::fsync(file_->descriptor()) != 0) {
      throwSystemError(("write " + path_).c_str());
    }
    file_->place();
    file_->close();
  });
  // An empty file_ makes a later write() create a new file, and makes armForSignals do nothing.
  file_.reset();
}

}  // namespace varno::host
