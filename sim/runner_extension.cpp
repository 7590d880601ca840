#include "sim/runner_extension.h"

#include "sim/files_extension.h"

namespace varno::sim {

RunnerExtensions runnerExtensions() {
  // One line per extension.
  static const std::vector<const RunnerExtension*> extensions = {
      filesExtension(),
  };
  return extensions;
}

}  // namespace varno::sim
