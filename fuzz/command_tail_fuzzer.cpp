// The whole utility run with any command tail (up to the 126 bytes DOS passes), so that every
// switch and every log file name reaches the code that reads it: a modem answers on COM1, and
// drive C: holds a folder and a read-only file for the names to meet. Besides what the
// sanitizers catch: every run ends, with exit status 0, in a bounded machine time (no key is
// ever typed, so each prompt times out), and leaves no DOS handle open.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/program.h"
#include "fuzz/fuzz_input.h"
#include "platform/dos/dos_files.h"
#include "platform/pc.h"
#include "sim/hayes_modem.h"
#include "sim/scripted_handles.h"
#include "sim/sim_drive.h"
#include "sim/virtual_clock.h"

namespace {

using namespace varno;
using varno::fuzz::check;

constexpr std::size_t longestTail = 126;
// Far beyond a run that answers no prompt: the prompts and the modem's answer take seconds.
constexpr Nanoseconds runLimit = 3600ull * 1000 * 1000 * 1000;

const sim::SimFiles driveFiles{
    {"LOG\\OLD.LOG", {.bytes = "old line\r\n"}},
    {"FIXED.LOG", {.bytes = "kept\r\n", .readOnly = true}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string tail(reinterpret_cast<const char*>(data), size < longestTail ? size : longestTail);
  sim::VirtualClock clock(CalendarTime{.year = 1994, .month = 3, .day = 7, .hour = 14}, runLimit);
  sim::ScriptedHandles handles(std::nullopt, true);
  Pc pc(clock, handles);
  pc.dos.setCommandTail(tail);
  const auto drive = sim::mountSimDrive(pc, driveFiles);
  sim::HayesModem modem(pc.scheduler, pc.clock(), *pc.serialPort(1));
  pc.serialPort(1)->connect(&modem);
  const int status = runProgram(pc);
  pc.serialPort(1)->connect(nullptr);
  check(status == 0, "every run ends with exit status 0");
  check(pc.dos.files.openHandleCount() == 0, "no file handle is left open at the end");
  return 0;
}
