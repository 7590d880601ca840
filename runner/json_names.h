#pragma once
// The member names of scenarios and reports, all in one place. Extensions of the runner add
// theirs here too.

#include <array>
#include <string>
#include <string_view>

#include "platform/serial_ports.h"

namespace varno::runner {

namespace scenarioMember {
inline constexpr std::string_view tail = "tail";
inline constexpr std::string_view keys = "keys";
inline constexpr std::string_view keyAt = "at_ms";
inline constexpr std::string_view keyName = "key";
inline constexpr std::string_view stdinBytes = "stdin";
inline constexpr std::string_view stdoutRedirected = "stdout_redirected";
inline constexpr std::string_view dosVersion = "dos_version";
inline constexpr std::string_view clock = "clock";
inline constexpr std::string_view video = "video";
inline constexpr std::string_view videoAdapter = "adapter";
inline constexpr std::string_view videoMode = "mode";
inline constexpr std::string_view videoRows = "rows";
inline constexpr std::string_view limit = "limit_ms";
// Read by extensions; the serial ports' members come after, in portMembers().
inline constexpr std::string_view files = "files";
inline constexpr std::string_view speaker = "speaker";
// PrinterExtension claims no scenario member and uses this name for the report alone.
inline constexpr std::string_view printer = "printer";
inline constexpr std::string_view logDeviceFails = "log_device_fails";
}  // namespace scenarioMember

// The serial ports' members of scenarios, reports and cases, COM1's (`com1`) first: one for
// each port of the machine's table (platform/serial_ports.h).
inline const std::array<std::string, serialPortCount>& portMembers() {
  static const std::array<std::string, serialPortCount> members = [] {
    std::array<std::string, serialPortCount> names;
    for (const int number : serialPortNumbers()) {
      names[static_cast<std::size_t>(number - 1)] = comMember(number);
    }
    return names;
  }();
  return members;
}

namespace reportMember {
// Null in the report when the time limit stopped the run.
inline constexpr std::string_view exitStatus = "exit_status";
inline constexpr std::string_view elapsed = "elapsed_ms";
inline constexpr std::string_view stopped = "stopped";
inline constexpr std::string_view screen = "screen";
inline constexpr std::string_view screenRows = "rows";
// Two hexadecimal digits per cell, so a row of 80 columns is a string of 160.
inline constexpr std::string_view screenAttributes = "attrs";
inline constexpr std::string_view cursor = "cursor";
inline constexpr std::string_view cursorRow = "row";
inline constexpr std::string_view cursorColumn = "column";
inline constexpr std::string_view cursorVisible = "visible";
inline constexpr std::string_view stdoutBytes = "stdout";
inline constexpr std::string_view end = "end";
// True exactly when `vectors_changed` is empty.
inline constexpr std::string_view vectorsRestored = "vectors_restored";
inline constexpr std::string_view vectorsChanged = "vectors_changed";
inline constexpr std::string_view breakChecking = "break_checking";
// Sits under `end` and gives the mode found in the BIOS data area after the run, which may differ
// from the scenario's `mode`.
inline constexpr std::string_view videoMode = "video_mode";
}  // namespace reportMember

// The serial ports' sections (portMembers()) of scenarios and reports; the report's `printer`
// member has the scenario member's name.
namespace serialMember {
inline constexpr std::string_view peer = "peer";
inline constexpr std::string_view modemPeer = "modem";
inline constexpr std::string_view rawPeer = "raw";
// The modem's settings.
inline constexpr std::string_view profile = "profile";
inline constexpr std::string_view echo = "echo";
inline constexpr std::string_view quiet = "quiet";
inline constexpr std::string_view verbose = "verbose";
inline constexpr std::string_view speakerMode = "speaker_mode";
inline constexpr std::string_view speakerVolume = "speaker_volume";
inline constexpr std::string_view resultSet = "result_set";
inline constexpr std::string_view dtrAction = "dtr_action";
inline constexpr std::string_view dsrFollowsCarrier = "dsr_follows_carrier";
inline constexpr std::string_view dcdFollowsCarrier = "dcd_follows_carrier";
// The modem's faults.
inline constexpr std::string_view faults = "faults";
inline constexpr std::string_view poweredOff = "powered_off";
inline constexpr std::string_view noAnswer = "no_answer";
inline constexpr std::string_view answerDelay = "answer_delay_ms";
inline constexpr std::string_view flood = "flood";
inline constexpr std::string_view floodCount = "count";
inline constexpr std::string_view floodByte = "byte";
inline constexpr std::string_view lineFaults = "line_faults";
inline constexpr std::string_view lineFaultKind = "kind";
inline constexpr std::string_view ctsHeldOff = "cts_held_off";
inline constexpr std::string_view dsrDropAt = "dsr_drop_at_ms";
inline constexpr std::string_view at = "at_ms";
// The raw peer's settings.
inline constexpr std::string_view sends = "sends";
inline constexpr std::string_view sendBytes = "bytes";
inline constexpr std::string_view lines = "lines";
inline constexpr std::string_view clearToSend = "cts";
inline constexpr std::string_view dataSetReady = "dsr";
inline constexpr std::string_view dataCarrierDetect = "dcd";
inline constexpr std::string_view ringIndicator = "ri";
// The report: `peer` and `lines` again, and the modem's end state under `modem`.
inline constexpr std::string_view sent = "sent";
inline constexpr std::string_view sentAt = "sent_at_us";
inline constexpr std::string_view changeAt = "at_us";
inline constexpr std::string_view dataTerminalReady = "dtr";
inline constexpr std::string_view requestToSend = "rts";
inline constexpr std::string_view out2 = "out2";
// Same spelling as modemPeer but a constant of its own, so changing one leaves the other as it
// was.
inline constexpr std::string_view modem = "modem";
inline constexpr std::string_view offHook = "off_hook";
inline constexpr std::string_view commandLines = "command_lines";
inline constexpr std::string_view received = "received";
}  // namespace serialMember

// A line of a batch's output (varno-sim with several scenarios).
namespace batchMember {
inline constexpr std::string_view scenario = "scenario";
inline constexpr std::string_view report = "report";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view status = "status";
}  // namespace batchMember

}  // namespace varno::runner
