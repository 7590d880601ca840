/*
 * Checks printing at two levels: writes to DOS handle 4 with a recording printer behind it, and
 * the host printer that appends bytes to a named file. The DOS tests look at the result the caller
 * gets and at the INT 24h critical error call on failure. The host tests use real paths in a
 * temporary folder, including ones that cannot be opened or written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/files/printer.h"
#include "platform/pc.h"
#include "sim/printer_recorder.h"
#include "tests/support/machine.h"
#include "tests/support/temporary_folder.h"

namespace varno {
namespace {

// A view, not a copy: the text must outlive the span. The string literals passed here last for the
// whole run.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DosPrinter : ::testing::Test {
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  sim::PrinterRecorder printer;
};

TEST_F(DosPrinter, HandleFourReachesThePrinterOrIsDiscardedWithoutOne) {
  // With no printer attached the full count still comes back, so the caller cannot tell that the
  // bytes went nowhere.
  const DosResult unattached = pc.dos.writeHandle(Dos::standardPrinter, bytesOf("lost"));
  EXPECT_TRUE(unattached.ok);
  EXPECT_EQ(unattached.value, 4);
  pc.dos.setPrinter(&printer);
  const DosResult written = pc.dos.writeHandle(Dos::standardPrinter, bytesOf("line\r\n"));
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.value, 6);
  EXPECT_EQ(printer.bytes(), "line\r\n");
}

TEST_F(DosPrinter, AFailingPrinterIsAWriteFaultThroughTheCriticalErrorHandler) {
  std::uint16_t reportedCode = 0;
  bool characterDevice = false;
  // DOS passes the error code in DI and sets bit 7 of AH for a character device. The handler's
  // answer goes back in AL, where 3 makes the write return an error to its caller.
  pc.cpu.setVector(0x24, pc.cpu.registerCode(programCodeSegment, "fail it", [&](Registers& r) {
    reportedCode = r.di;
    characterDevice = (r.ah() & 0x80) != 0;
    r.setAl(3);  // fail the call
  }));
  pc.dos.setPrinter(&printer);
  printer.setFailing(true);
  const DosResult result = pc.dos.writeHandle(Dos::standardPrinter, bytesOf("x"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, dosError::writeFault);
  EXPECT_EQ(reportedCode, criticalCode::writeFault);
  EXPECT_TRUE(characterDevice);
}

struct HostPrinterFile : ::testing::Test {
  const testing::TemporaryFolder folder{"varno-lpt1"};
  const std::filesystem::path path = folder.path() / "lpt1.txt";
  // Binary mode keeps line ends as written. A file that does not exist reads as an empty string.
  std::string contents() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(HostPrinterFile, AppendsToTheNamedFileAndOpensItOnlyWhenPrinting) {
  { std::ofstream(path) << "before\n"; }
  {
    host::HostPrinter printer(path.string());
    EXPECT_EQ(contents(), "before\n");
    EXPECT_TRUE(printer.print(bytesOf("one ")));
    EXPECT_TRUE(printer.print(bytesOf("two")));
  }
  // Read after the printer has been destroyed, so the test does not depend on when the bytes reach
  // the file before that.
  EXPECT_EQ(contents(), "before\none two");
}

TEST_F(HostPrinterFile, WithoutANameBytesAreDiscardedAndAnUnopenablePathFails) {
  host::HostPrinter none(std::nullopt);
  EXPECT_TRUE(none.print(bytesOf("gone")));
  // The parent folder does not exist and is not created for the caller, so the failure shows up at
  // the first print, not in the constructor.
  host::HostPrinter missing((path / "no-such-folder" / "lpt1").string());
  EXPECT_FALSE(missing.print(bytesOf("x")));
}

// A printer path that would hold the run (a FIFO nobody reads) or cannot take the bytes fails
// at once, and says why for standard error.
TEST_F(HostPrinterFile, AFailingPrinterFailsAtOnceAndSaysWhy) {
  // Opening a FIFO for writing normally blocks until a reader opens the other end, which would
  // hang the run.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  struct PrinterCase {
    std::string path;
    std::string problem;
  };
  const std::string directory = folder.path().string();
  // The directory fails at open, whereas /dev/full opens normally and then refuses the write, so
  // both stages have their own message.
  const PrinterCase cases[] = {
      {path.string(), "printer VARNO_LPT1=" + path.string() + ": a FIFO that nobody reads"},
      {directory, "printer VARNO_LPT1=" + directory + ": open: Is a directory"},
      {"/dev/full", "printer VARNO_LPT1=/dev/full: write: No space left on device"},
  };
  for (const PrinterCase& c : cases) {
    host::HostPrinter printer(c.path);
    EXPECT_FALSE(printer.print(bytesOf("x"))) << c.path;
    // A second failure is reported too, and the problem text stays the same instead of growing or
    // being replaced.
    EXPECT_FALSE(printer.print(bytesOf("y"))) << c.path;
    EXPECT_EQ(printer.problem(), c.problem);
  }
}

}  // namespace
}  // namespace varno
