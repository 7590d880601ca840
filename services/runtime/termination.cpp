/*
 * Ends a run: one function prints the fatal error report, the other closes the channels, undoes
 * what start-up changed and leaves through DOS. Both work from services.errors.number, which has
 * to be set beforehand, with 0 standing for an ending without an error. The text goes out byte by
 * byte through DOS console output.
 */
#include <string_view>

#include "services/runtime/errors.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::string_view inText = " in ";
constexpr std::string_view lineText = "line ";
constexpr std::string_view noLineText = "No line number in ";
constexpr std::string_view moduleText = "module ";
constexpr std::string_view atAddressText = " at address ";
constexpr std::string_view hitAnyKeyText = "Hit any key to return to system";
// The short busy pause before the final key prompt.
constexpr std::uint32_t keyPromptPauseLoops = 65536;

void writeConsole(Services& services, std::string_view text) {
  for (const char c : text) {
    services.pc.dos.directConsoleOutput(static_cast<std::uint8_t>(c));
  }
}

void writeLineEnd(Services& services) {
  writeConsole(services, "\r\n");
}

void writeHexWord(Services& services, std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  // Highest digit first: 0x1A2F goes out as 1, A, 2, F for the shifts 12, 8, 4 and 0.
  for (int shift = 12; shift >= 0; shift -= 4) {
    services.pc.dos.directConsoleOutput(static_cast<std::uint8_t>(digits[(value >> shift) & 0xF]));
  }
}

void waitForFinalKey(Services& services) {
  writeLineEnd(services);
  writeConsole(services, hitAnyKeyText);
  services.pc.busyLoop(keyPromptPauseLoops);
  services.pc.dos.flushAndReadKey();
  writeLineEnd(services);
}

void restoreStartVectors(Services& services) {
  const StartState& start = services.start;
  // Without installed handlers the saved vectors are not filled in, and writing them would destroy
  // the live ones.
  if (!start.vectorsInstalled) {
    return;
  }
  Dos& dos = services.pc.dos;
  dos.setVector(divideErrorVector, start.divideVector);
  dos.setVector(overflowVector, start.overflowVector);
  dos.setVector(criticalErrorVector, start.criticalErrorVector);
}

}  // namespace

void reportFatalError(Services& services) {
  const std::uint16_t number = services.errors.number;
  services.errors.ending = RunEnding{RunEnding::Kind::fatalReport, number};
  writeLineEnd(services);
  writeConsole(services, errorMessage(number));
  if (number < runError::firstStartupError) {
    // Two limits give three forms: 53 prints the line text, module and address; 0x9400 to 0x97FF
    // only module and address; 0x9800 and up the message alone.
    if (number < runError::firstWithoutLine) {
      writeConsole(services, inText);
      writeConsole(services, lineText);
      writeConsole(services, noLineText);
    }
    writeConsole(services, moduleText);
    writeConsole(services, moduleName);
    writeConsole(services, atAddressText);
    writeHexWord(services, services.errors.errorLocation.segment);
    writeConsole(services, ":");
    writeHexWord(services, services.errors.errorLocation.offset);
  }
  writeLineEnd(services);
}

void terminateRun(Services& services) {
  services.errors.errorTrapActive = true;
  closeAllChannels(services);
  // Start-up errors, 0x9800 and up, go straight to the exit: the state restored below may not have
  // been recorded yet.
  if (services.errors.number < runError::firstStartupError) {
    closeAllChannels(services);
    stopTones(services);
    releaseToneQueue(services);
    // The prompt needs an error and a console at both ends; with redirected input or output the
    // run ends without waiting for a key.
    if (services.errors.number != 0 && services.start.stdinConsole &&
        services.start.stdoutConsole) {
      waitForFinalKey(services);
    }
    restoreConsole(services);
    restoreEventVectors(services);
    services.pc.dos.setBreakChecking(services.start.breakCheckingAtStart);
    restoreStartVectors(services);
  }
  services.pc.dos.exit(0);
}

}  // namespace varno
