#pragma once
// varno-modem in the background, serving the built-in modem on a pseudo-terminal; its path is
// what VARNO_COM1 names. Ended (SIGTERM) when the object goes.

#include <string>
#include <vector>

#include "tests/support/background_program.h"

namespace varno::test {

class ModemOnPty {
 public:
  // `options` as varno-modem takes them (--no-answer, ...).
  explicit ModemOnPty(const std::vector<std::string>& options = {});

  // Empty when the server did not start.
  const std::string& path() const { return server_.line(); }

 private:
  BackgroundProgram server_;
};

}  // namespace varno::test
