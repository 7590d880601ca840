// The README's lines for trying VARNO on varno-modem's pseudo-terminal work as written: run by
// bash from a folder whose build/release is this build, they show the modem's answer and stop
// the server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The indented block that follows `lead` in the README, without its indent.
std::string blockAfter(const std::string& readme, const std::string& lead) {
  std::size_t at = readme.find(lead);
  if (at == std::string::npos) {
    return "";
  }
  at = readme.find("\n\n", at) + 2;
  std::string block;
  while (readme.compare(at, 4, "    ") == 0) {
    const std::size_t end = readme.find('\n', at);
    block += readme.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  return block;
}

TEST(ReadmeWithoutAModem, TheLinesRunAsWrittenAndStopTheServer) {
  const std::string block =
      blockAfter(readFile(std::string(VARNO_SOURCE_DIR) + "/README.md"), "In bash, from the top");
  ASSERT_NE(block.find("varno-modem"), std::string::npos) << block;

  const testing::TemporaryFolder temporary("varno-readme");
  const std::filesystem::path& folder = temporary.path();
  std::filesystem::create_directory(folder / "build");
  std::filesystem::create_directory_symlink(VARNO_BINARY_DIR, folder / "build" / "release");
  // The server must be gone once the lines have run.
  std::ofstream(folder / "lines.sh")
      << "set -e\n"
      << block << "wait $! 2>/dev/null || true\nif kill -0 $! 2>/dev/null; then exit 9; fi\n";
  const std::string command = "cd '" + folder.string() +
                              "' && env -u VARNO_COM1 -u VARNO_COM2 VARNO_SPEAKER=none bash "
                              "lines.sh </dev/null >out.txt 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = readFile((folder / "out.txt").string());

  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("OK\r\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Exit code: 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace varno::test
