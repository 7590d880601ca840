// A real RFC 2217 client, pyserial's (Debian python3-serial), against varno-modem --listen:
// it waits for the server's answer to every setting it sends, which VARNO's own client does
// not, and it can lose its own WILL COM-PORT-OPTION in a race of its two threads.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include "tests/support/background_program.h"

namespace varno::test {
namespace {

constexpr const char* python = "/usr/bin/python3";  // Debian's, where python3-serial goes
constexpr int tries = 10;

std::string outputOf(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    output += buffer;
  }
  status = ::pclose(pipe);
  return output;
}

TEST(PyserialClient, OpensSetsTheLineAndHearsOkEveryTime) {
  ASSERT_EQ(::access(python, X_OK), 0) << "python3 is not installed (scripts/install-deps)";
  BackgroundProgram modem({VARNO_MODEM_BINARY, "--listen", "0"});
  ASSERT_TRUE(modem.line().starts_with("127.0.0.1:")) << modem.line();
  int status = 0;
  const std::string output =
      outputOf(std::string(python) + " " + VARNO_SOURCE_DIR + "/tests/network/pyserial_client.py " +
                   modem.line() + " " + std::to_string(tries) + " 2>&1",
               status);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace varno::test
