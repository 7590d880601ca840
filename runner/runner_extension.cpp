/*
 * Holds the one list of extensions, a function-local static built on the first call, so the
 * returned span stays valid after the function returns.
 */
#include "runner/runner_extension.h"

#include "runner/files_extension.h"
#include "runner/printer_extension.h"
#include "runner/serial_extension.h"
#include "runner/speaker_extension.h"

namespace varno::runner {

RunnerExtensions runnerExtensions() {
  // One line per extension.
  static const std::vector<const RunnerExtension*> extensions = {
      filesExtension(),
      serialExtension(),
      printerExtension(),
      speakerExtension(),
  };
  return extensions;
}

}  // namespace varno::runner
