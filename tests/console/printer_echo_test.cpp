/*
 * Checks that console output is copied to the printer while echo is on, including line ends the
 * console inserts by itself, and that it is not copied when echo is off or output is redirected.
 * Each test connects a recording printer to the modelled machine, prints through the normal
 * services and compares the recorded bytes. A printer that fails must surface as a run-time error
 * of the print call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/console/console.h"
#include "sim/printer_recorder.h"
#include "tests/console/console_machine.h"

namespace varno {
namespace {

using testing::ConsoleMachine;

struct EchoCase {
  const char* name;
  std::string before;              // printed with printText first
  std::vector<std::string> lines;  // each printed with printLine
  std::string printed;             // what reaches the printer
};

// The tab runs from column 2 to the stop at 9, hence seven blanks. In the last case 78 bytes from
// column 4 would end in column 81, so the fit test puts a line end before them.
const std::vector<EchoCase> echoCases{
    {"lineEndIsCrLf", "", {"OK"}, "OK\r\n"},
    {"tabReachesThePrinterAsItsBlanks", "", {"a\tb"}, "a       b\r\n"},
    {"controlBytesPassUnchanged", "", {"\x07\x1D"}, "\x07\x1D\r\n"},
    {"eightyColumnsThenALineEndMakeOneLine",
     "",
     {std::string(80, 'x')},
     std::string(80, 'x') + "\r\n"},
    {"theEightyFirstPrintableByteStartsAPrinterLine",
     "",
     {std::string(81, 'y')},
     std::string(80, 'y') + "\r\ny\r\n"},
    {"theScreensFitLineEndIsEchoedToo",
     "abc",
     {std::string(78, 'a')},
     "abc\r\n" + std::string(78, 'a') + "\r\n"},
};

class PrinterEcho : public ::testing::TestWithParam<EchoCase> {};

// The screen is cleared before echo is switched on, so the recorded bytes come from the prints
// alone.
TEST_P(PrinterEcho, EachScreenByteGoesToThePrinter) {
  ConsoleMachine machine;
  sim::PrinterRecorder printer;
  machine.pc.dos.setPrinter(&printer);
  clearScreen(machine.services);
  machine.services.events.printerEcho = true;
  printText(machine.services, GetParam().before);
  for (const std::string& line : GetParam().lines) {
    printLine(machine.services, line);
  }
  EXPECT_EQ(printer.bytes(), GetParam().printed);
}

// The test framework accepts only letters, digits and underscores in these names, and they must be
// unique.
INSTANTIATE_TEST_SUITE_P(Table, PrinterEcho, ::testing::ValuesIn(echoCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The loop pairs echo off with the screen, then echo on with redirected output.
TEST(PrinterEchoOff, NothingReachesThePrinterWhenOffOrRedirected) {
  for (const bool redirected : {false, true}) {
    ConsoleMachine machine(testing::MachineSetup{.outputRedirected = redirected});
    sim::PrinterRecorder printer;
    machine.pc.dos.setPrinter(&printer);
    machine.services.events.printerEcho = redirected;
    printLine(machine.services, "quiet");
    EXPECT_EQ(printer.bytes(), "") << "redirected " << redirected;
  }
}

// One byte is enough: the error comes out of the printText call itself.
TEST(PrinterEchoFailure, AFailingPrinterIsADeviceFault) {
  ConsoleMachine machine;
  sim::PrinterRecorder printer;
  printer.setFailing(true);
  machine.pc.dos.setPrinter(&printer);
  clearScreen(machine.services);
  machine.services.events.printerEcho = true;
  EXPECT_EQ(machine.errorFrom([&] { printText(machine.services, "P"); }), runError::deviceFault);
}

}  // namespace
}  // namespace varno
