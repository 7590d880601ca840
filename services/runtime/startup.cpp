/*
 * Brings the services up in a fixed order and records in services.start what the machine looked
 * like before, so that the end of the run can put it back. The DOS version is checked before any
 * vector is touched. Only then are the three handlers installed, the standard handles examined,
 * DOS break checking switched off, and the console, events and tones started.
 */
#include "services/runtime/startup.h"

#include "services/runtime/critical_error.h"
#include "services/services.h"

namespace varno {

namespace {

void checkDosVersion(Services& services) {
  const DosVersion version = services.pc.dos.version();
  if (version.major < 2) {
    services.pc.dos.exit(0);  // DOS 1 ends the program plainly, without a word
  }
  // Minor numbers count only for version 2: 2.0 is refused, while 2.10 and 3.0 pass.
  if (version.major == 2 && version.minor < 10) {
    raiseError(services, runError::requiresDos210);
  }
}

// The handler does not return: the error is raised in the interrupted code.
void raiseFromHandler(Services& services, std::uint16_t number) {
  services.pc.abandonHandler();
  raiseError(services, number);
}

void installHandlers(Services& services) {
  Pc& pc = services.pc;
  StartState& start = services.start;
  // The old vectors are saved and flagged before the first setVector, because restoreStartVectors
  // writes back exactly these three.
  start.divideVector = pc.dos.getVector(divideErrorVector);
  start.overflowVector = pc.dos.getVector(overflowVector);
  start.criticalErrorVector = pc.dos.getVector(criticalErrorVector);
  start.vectorsInstalled = true;
  const FarPtr divide = pc.cpu.registerCode(
      programCodeSegment, "divide error",
      [&services](Registers&) { raiseFromHandler(services, runError::divisionByZero); });
  const FarPtr overflow = pc.cpu.registerCode(
      programCodeSegment, "overflow",
      [&services](Registers&) { raiseFromHandler(services, runError::overflow); });
  const FarPtr critical = pc.cpu.registerCode(
      programCodeSegment, "critical error",
      [&services](Registers& registers) { handleCriticalError(services, registers); });
  pc.dos.setVector(divideErrorVector, divide);
  pc.dos.setVector(overflowVector, overflow);
  pc.dos.setVector(criticalErrorVector, critical);
}

bool isConsoleHandle(Services& services, std::uint16_t handle) {
  const DosResult info = services.pc.dos.deviceInformation(handle);
  // Both must hold: a character device that is also console input or output, so a file or a failed
  // query counts as no console.
  return info.ok && (info.value & deviceInfo::characterDevice) &&
         (info.value & (deviceInfo::consoleInput | deviceInfo::consoleOutput));
}

}  // namespace

void startServices(Services& services) {
  checkDosVersion(services);
  installHandlers(services);
  services.start.stdinConsole = isConsoleHandle(services, Dos::standardInput);
  services.start.stdoutConsole = isConsoleHandle(services, Dos::standardOutput);
  services.start.breakCheckingAtStart = services.pc.dos.breakChecking();
  services.pc.dos.setBreakChecking(false);
  // Read before a serial port can unmask its IRQ; releasePort masks the line again only if it was
  // masked here.
  services.start.picMaskAtStart = services.pc.in(Pic8259::maskPort);
  services.errors = ErrorState{};
  startConsole(services);
  startEvents(services);
  startTones(services);
}

}  // namespace varno
