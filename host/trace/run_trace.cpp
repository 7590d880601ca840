#include "host/trace/run_trace.h"

#include <ctime>

#include "host/system/setting_error.h"

namespace varno::host {

namespace {

constexpr const char* realRunText =
    "A real run on Linux. comN_rx is the bytes as they were paced into the modelled UART, at\n"
    "its rate and framing, not the line as sampled; comN_cts, comN_dsr, comN_dcd and comN_ri\n"
    "are the modem lines as read from the device (a pseudo-terminal has none: they read as on).";

// Events that fell due while the process was held up for less than this are still drawn where
// they belong; a fatal signal loses at most this much of the end of the run.
constexpr Nanoseconds hostHold = 250'000'000;

std::string localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64] = "";
  if (now != static_cast<std::time_t>(-1) && ::localtime_r(&now, &local) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  }
  return text;
}

}  // namespace

std::unique_ptr<HostTrace> HostTrace::fromEnvironment() {
  const auto path = TraceFile::pathFromEnvironment();
  if (!path) {
    return nullptr;
  }
  return madeFromSetting("VARNO_TRACE", *path, [&] { return std::make_unique<HostTrace>(*path); });
}

HostTrace::HostTrace(const std::string& path)
    : file_(path),
      trace_(file_,
             trace::TraceHeader{.date = localDate(), .version = "varno", .comments = {realRunText}},
             hostHold) {}

void HostTrace::finish(Nanoseconds end) {
  trace_.finish(end);
  file_.close();
}

}  // namespace varno::host
