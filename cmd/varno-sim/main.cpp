// varno-sim SCENARIO.json: runs one scenario of the utility in virtual time and prints its
// report as JSON on standard output (docs/scenario.md). Exit status 0 with a report, 2 for a
// bad command line or scenario, 1 when the run itself failed or the report could not be
// written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "sim/runner.h"

namespace {

constexpr int badInput = 2;
constexpr int runFailed = 1;
constexpr std::string_view standardInputName = "-";

// A failure to read or write, with the system's reason.
struct IoFailure {
  std::string what;
};

[[noreturn]] void failWith(const std::string& what, int error) {
  throw IoFailure{what + ": " + std::strerror(error)};
}

std::string readAll(int fd, const std::string& name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failWith("cannot read " + name, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    failWith("cannot read " + name, EISDIR);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      failWith("cannot read " + name, errno);
    }
    if (got == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string readScenarioText(const std::string& path) {
  if (path == standardInputName) {
    return readAll(STDIN_FILENO, "standard input");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failWith("cannot read " + path, errno);
  }
  try {
    std::string text = readAll(fd, path);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      failWith("cannot write the report to standard output", errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: varno-sim SCENARIO.json   (- reads the scenario from standard input)\n";
    return badInput;
  }
  std::string text;
  try {
    text = readScenarioText(argv[1]);
  } catch (const IoFailure& failure) {
    std::cerr << "varno-sim: " << failure.what << "\n";
    return badInput;
  }
  try {
    const varno::sim::Scenario scenario = varno::sim::readScenario(text);
    writeAll(varno::sim::writeReport(varno::sim::runScenario(scenario)));
    return 0;
  } catch (const varno::sim::ScenarioError& error) {
    std::cerr << error.what() << "\n";
    return badInput;
  } catch (const IoFailure& failure) {
    std::cerr << "varno-sim: " << failure.what << "\n";
    return runFailed;
  } catch (const std::exception& error) {
    std::cerr << "varno-sim: " << error.what() << "\n";
    return runFailed;
  }
}
