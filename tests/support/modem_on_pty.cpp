#include "tests/support/modem_on_pty.h"

namespace varno::test {

namespace {

std::vector<std::string> commandWith(const std::vector<std::string>& options) {
  std::vector<std::string> argv{VARNO_MODEM_BINARY};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

}  // namespace

// The first line the server prints is the path.
ModemOnPty::ModemOnPty(const std::vector<std::string>& options) : server_(commandWith(options)) {}

}  // namespace varno::test
