/*
 * Lists the runner's default extensions in a static vector, built on the first call and kept so
 * that later calls reuse it.
 */
#include "sim/runner_extension.h"

#include "sim/files_extension.h"
#include "sim/printer_extension.h"
#include "sim/serial_extension.h"
#include "sim/speaker_extension.h"

namespace varno::sim {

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

}  // namespace varno::sim
